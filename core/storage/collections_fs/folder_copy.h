#pragma once
// Copying a folder's directory tree and making the copy independent of its source: new
// request ids, and keychain entries of its own for every secret its documents refer to.

#include <filesystem>
#include <string_view>

#include "core/error.h"
#include "core/storage/collections_fs/collection_summary.h"

namespace corvanite {

struct CollectionStore;
struct Storage;

//! Copies `source` into `destination` (created with any missing parent): directories
//! recursively, a symbolic link as a link (never followed, so a link to `/` copies as a
//! link), every other entry as a file. The first failure ends the copy with StorageError
//! carrying the system's error text alone; what was copied so far stays.
Status copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& destination);

//! Rewrites the copied tree at `directory`, folder `folder_path` of `collection` copied
//! from the folder `source_path`, in place: each folder manifest's secrets are copied to
//! the scope of its new path, and each request document gets a new id with copies of its
//! secrets (written back in its own file's format). Blank request files, other files,
//! symbolic links and what collection reads pass over (hidden names, editor leftovers)
//! stay as copied.
Status copy_folder_tree(const Storage& storage, const CollectionSummary& collection,
                        const std::filesystem::path& directory, std::string_view source_path,
                        std::string_view folder_path);

}  // namespace corvanite
