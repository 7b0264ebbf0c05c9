#pragma once
// The keychain entries of saved requests: copies for a request that takes a new id, and
// deletion. Their ids name the request id alone, which two collections may share (two
// checkouts of one repository, a request copied from one into the other): the keychain
// records each entry's collection with it (secret_vault.h), so each is its own
// collection's.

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
//! The copies are `to_collection_id`'s, stored for `to_file`: the collection and the file
//! (below its folder) the document is written into.
Status copy_request_secrets(const SecretVault& vault, DiskRequestDocument& document, std::string_view collection_id,
                            const std::optional<std::string>& folder_path, std::string_view new_id,
                            std::string_view to_collection_id, std::string_view to_file);

//! The request `document` (its id as listed) moves from `from_collection_id` into
//! `to_collection_id` (its file `to_file` there) with its references as they are: the
//! entries it names by its own ids are stored as the new collection's too, for its new
//! file, before the file is written there, so that it reads them wherever the move is seen
//! from. Entries that do not read here are left.
Status move_request_secrets(const SecretVault& vault, const DiskRequestDocument& document,
                            std::string_view from_collection_id, std::string_view to_collection_id,
                            std::string_view to_file);

//! The entries of the request `document` in `collection_id` are deleted: after the move
//! (the old collection's: a copy of it left behind there does not read them), or after a
//! move that failed (the target's, for `file` there). `file` none: those of the file that
//! keeps the request.
void forget_moved_request_secrets(const SecretVault& vault, const DiskRequestDocument& document,
                                  std::string_view collection_id, std::optional<std::string> file = std::nullopt);

//! Deletes the entries of the request `request_id` of the collection `collection_id`. With
//! the vault's data folder: that collection's, "reqcert:<id>", "reqproxy:<id>", the nine
//! auth entries of "req:<id>" and the free ids its listed sections name (another
//! collection's request of the same id keeps its own). Without: the same ids, unless a
//! cached request whose file is not among `deleted_files` (paths as the cache writes them)
//! has the id. Never fails.
void delete_request_secrets(const SecretVault& vault, const CollectionStore& store, std::string_view collection_id,
                            std::string_view request_id, const std::set<std::string>& deleted_files);

}  // namespace corvanite
