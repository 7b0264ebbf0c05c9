#pragma once
// The inbox commands' bodies: list, create, update and delete inboxes in the table and
// keep the receiver's inbox map in step, so that a capture sees an inbox as soon as it is
// created and no longer once it is deleted. Each runs the receiver's one-time load first
// and blocks on the database: call them where blocking is allowed.

#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/webhook/receiver.h"

namespace corvanite {

//! Every inbox, oldest first, counted afresh, each with its capture URL.
Result<std::vector<WebhookInbox>> webhook_list_inboxes(WebhookServer& server);

//! A new inbox: `name` trimmed (the id when empty), `slug` trimmed (derived from the name
//! when empty, else checked and refused when taken), the default template when `response`
//! is none. The template is validated before anything is written.
Result<WebhookInbox> webhook_create_inbox(WebhookServer& server, std::string_view name, std::string_view slug,
                                          std::optional<WebhookResponseTemplate> response);

//! A new name (an empty one keeps the old) and template for an inbox of the map; NotFound
//! "Webhook inbox '<id>' does not exist" for an id the map does not hold.
Result<WebhookInbox> webhook_update_inbox(WebhookServer& server, std::string_view inbox_id, std::string_view name,
                                          WebhookResponseTemplate response);

//! Deletes the inbox with its hits: true when a stored inbox was deleted, false for an
//! unknown id. When the deletion fails nothing is deleted and the map keeps the inbox.
Result<bool> webhook_delete_inbox(WebhookServer& server, std::string_view inbox_id);

}  // namespace corvanite
