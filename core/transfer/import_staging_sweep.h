#pragma once
// An import writes its collections into a staging folder of the collections folder
// (".import-<8 hex digits>.tmp") and moves each into place once all are written; a
// process killed on the way leaves the staging folder, the empty folders it claimed for
// the collections and the keychain entries of what it had staged. The engine sweeps them
// at start-up.

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace corvanite {
struct CollectionStore;
struct Storage;
}  // namespace corvanite

namespace corvanite::transfer {

//! Whether a name is an import's staging folder: ".import-", 8 characters, ".tmp".
bool is_import_staging_name(std::string_view name);

//! Removes every staging folder under `collections_dir`, the empty folder each staged
//! collection claimed beside it, and the keychain entries of the staged collections, their
//! folders and their requests. Entries of a collection id or a request id that a
//! registered collection (in `store`) holds now are kept, and so is every folder that is
//! a registered collection's. Never fails; returns how many staging folders went.
std::size_t sweep_import_staging(const Storage& storage, const CollectionStore& store,
                                 const std::filesystem::path& collections_dir);

}  // namespace corvanite::transfer
