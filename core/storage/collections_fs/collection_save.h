#pragma once
// Creating a collection and saving an editor tab into one as a request file. The engine's
// start-up uses both to seed its demonstration collection.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/models/request_tab.h"
#include "core/storage/collections_fs/collection_summary.h"
#include "core/storage/collections_fs/disk_request_document.h"

namespace corvanite {

struct CollectionStore;
struct Storage;

//! The request document of a tab saved under `request_id`: name and URL trimmed, network
//! settings only when the tab does not inherit them, and the GraphQL, MQTT and Socket.IO
//! settings only for a tab of that protocol.
DiskRequestDocument request_document_from_tab(std::string_view request_id, const RequestTabState& tab);

//! A new collection "col-<slug>" in `directory_path` (trimmed; blank or none: the data
//! directory's `collections/<slug>`), registered in `ws-default`. A folder that already
//! holds a manifest keeps its format, folders, network and auth; only the name changes, and
//! it opens under its manifest's id unless another folder is or was registered under that
//! id here (collection_id_folders.h); a typed name's id that only another folder had before
//! becomes "<id>-2", …. An id registered now for another folder, and a folder that is, lies
//! inside or holds another registered collection's folder (collection_folder_refusal), are
//! refused before anything is written. The registry row and the manifest are one write: a
//! database that refuses the row (another program holds it) leaves the folder's files as
//! they were.
Result<CollectionSummary> create_collection_in_workspace(const Storage& storage, CollectionStore& store,
                                                         const std::filesystem::path& data_dir, std::string_view name,
                                                         std::optional<std::string_view> directory_path,
                                                         CollectionFormat format);

//! Writes the tab as a request file of the collection (a new one, or the saved request
//! `request_id` again) with its secrets moved to the keychain, and returns the collection
//! as read again from disk. `opened_revision`, the `file_revision` of the saved request the
//! tab was opened from: the file is written over only while it still holds that (without
//! it, only while it holds what the engine read last).
Result<CollectionSummary> save_request_in_collection(const Storage& storage, CollectionStore& store,
                                                     std::string_view collection_id,
                                                     std::optional<std::string_view> request_id,
                                                     const RequestTabState& tab,
                                                     std::optional<std::string_view> folder_path,
                                                     std::optional<std::string_view> opened_revision = std::nullopt);

}  // namespace corvanite
