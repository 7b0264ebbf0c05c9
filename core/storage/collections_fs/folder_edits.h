#pragma once
// Edits of the folders of a collection: create, rename (display name), move, copy and
// delete a folder, and set or clear the authentication and network settings it passes
// down. A folder is named by its relative path (`auth/oauth`). Each returns every
// registered collection after the collection was read again. The bodies do file and
// keychain work inline: callers run them on the blocking pool.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/auth_config.h"
#include "core/error.h"
#include "core/models/network_settings.h"
#include "core/storage/collections_fs/collection_summary.h"

namespace corvanite {

struct CollectionStore;
struct Storage;

//! A new directory named from the trimmed name (made free) under `parent_path` (none or
//! blank: the collection root), holding a manifest with that display name.
Result<std::vector<CollectionSummary>> create_folder(CollectionStore& store, std::string_view collection_id,
                                                     std::optional<std::string> parent_path, std::string_view name);

//! Writes the trimmed name as the folder's display name; the directory keeps its name.
Result<std::vector<CollectionSummary>> rename_folder(CollectionStore& store, std::string_view collection_id,
                                                     std::string_view folder_path, std::string_view new_name);

//! Moves the folder's directory under `target_parent` (none or blank: the root), under a
//! free directory name. The folder-scope secrets of every moved folder follow it to its
//! new path; request files are not rewritten. A folder that another registered collection
//! lists too (it holds that one's folder, or lies inside it) is refused and stays.
Result<std::vector<CollectionSummary>> move_folder(const Storage& storage, CollectionStore& store,
                                                   std::string_view collection_id,
                                                   std::string_view folder_path,
                                                   std::optional<std::string> target_parent);

//! A copy "<name> Copy" of the folder beside it in "<dir>-copy" (made free), with new
//! request ids and copies of every secret its documents refer to.
Result<std::vector<CollectionSummary>> duplicate_folder(const Storage& storage, CollectionStore& store,
                                                        std::string_view collection_id,
                                                        std::string_view folder_path);

//! Removes the folder's directory tree, then the keychain entries of its folders and of
//! its requests (those whose id no other registered request has). A folder that another
//! registered collection lists too (it holds that one's folder, or lies inside it) is
//! refused before anything changes: refuse_removing_what_another_lists.
Result<std::vector<CollectionSummary>> delete_folder(const Storage& storage, CollectionStore& store,
                                                     std::string_view collection_id,
                                                     std::string_view folder_path);

//! Sets the folder's auth (secrets under "folder:<collection id>:<path>"), or clears it
//! for none or `inherit`: the entries are deleted once the manifest is written. A folder
//! renamed outside the engine stores the entries of the path it had under its own path's
//! ids now (renamed_folder_secrets.h); those of the path it had stay.
Result<std::vector<CollectionSummary>> set_folder_auth(const Storage& storage, CollectionStore& store,
                                                       std::string_view collection_id,
                                                       std::string_view folder_path, std::optional<AuthConfig> auth);

//! Sets the folder's network settings (passphrase to "netcert:folder:<id>:<path>", proxy
//! password to "netproxy:folder:<id>:<path>"), or clears them for none; a folder renamed
//! outside takes the entries of the path it had as set_folder_auth does.
Result<std::vector<CollectionSummary>> set_folder_network(const Storage& storage, CollectionStore& store,
                                                          std::string_view collection_id,
                                                          std::string_view folder_path,
                                                          std::optional<NetworkSettings> network);

}  // namespace corvanite
