#pragma once
// The keychain entries of saved requests, which are keyed by request id alone: copies for
// a request that takes a new id, and deletion. Two registered collections can list the
// same id (two checkouts of one repository), so the entries of an id go only when no
// request that stays still has it.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/disk_request_document.h"

namespace corvanite {

struct SecretVault;

//! Every secret the document refers to (auth slots, passphrase, proxy password) stored
//! again under `new_id`, the document pointing at the copies and taking `new_id` as its
//! id. `collection_id` and `folder_path` say where the source request lies (they decide
//! which folder and collection secrets it may name). The source's entries are not
//! changed; references the source may not use are refused, unreadable ones copied as
//! copy_keychain_ref copies them.
Status copy_request_secrets(const SecretVault& vault, DiskRequestDocument& document, std::string_view collection_id,
                            const std::optional<std::string>& folder_path, std::string_view new_id);

//! Deletes "reqcert:<id>", "reqproxy:<id>" and the nine auth entries of "req:<id>", unless a
//! cached request whose file is not among `deleted_files` (paths as the cache writes them)
//! has the id. Never fails.
void delete_request_secrets_unless_shared(const SecretVault& vault, const CollectionStore& store,
                                          std::string_view request_id, const std::set<std::string>& deleted_files);

}  // namespace corvanite
