#pragma once
// The table `webhook_inboxes`: every inbox listed with its stored hits counted, one
// inbox written (inserted, or its name and template updated), and one inbox deleted with
// its hits. Each call takes the database lock for its statements only.

#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/storage/storage.h"
#include "core/webhook/records.h"

namespace corvanite {

//! Every inbox, oldest `created_at` first (rows of one instant in insertion order), with
//! `hit_count` and `last_hit_at` from its stored hits and `url` empty. A `config_json`
//! that cannot be read lists with the default template.
Result<std::vector<WebhookInbox>> list_inboxes(const Storage& storage);

//! Inserts the inbox's row, or updates the name and template of the row with its id (the
//! row keeps its `created_at`).
Status upsert_inbox(const Storage& storage, const WebhookInbox& inbox);

//! Inserts the inbox's row unless a row with its id exists, which stays as it is; true
//! when the row was inserted.
Result<bool> insert_inbox_if_absent(const Storage& storage, const WebhookInbox& inbox);

//! Deletes the inbox's hits and its row in one transaction: true when a row was deleted.
//! On a failure nothing is deleted.
Result<bool> delete_inbox_rows(const Storage& storage, std::string_view inbox_id);

}  // namespace corvanite
