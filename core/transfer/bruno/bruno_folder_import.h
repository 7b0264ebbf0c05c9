#pragma once
// Reading a Bruno collection as it sits on disk: `bruno.json` for the name, `collection.bru`
// for the collection's auth and variables, a tree of sub-folders (each with an optional
// `folder.bru`) and request files, and one `.bru` file per environment under
// `environments/`. Entries are taken in byte order of their names and then sorted by
// their `seq`. Links that stay inside the chosen folder are followed, except a directory
// link that leads back to a folder on the current path, which is skipped with a warning.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/error.h"
#include "core/transfer/import_source.h"
#include "core/transfer/transfer_model.h"
#include "core/util/checked_file.h"

namespace corvanite::transfer {

//! One collection and its environments, format Bruno. Fails (StorageError) only with
//! "Cannot read '<path>': <reason>" for a folder of the tree that cannot be listed or a
//! request file that cannot be read (a FIFO, a device or a file over 16 MiB included);
//! nothing is returned beside it. Every file goes through `read` (the engine's file-read
//! lane). The import stays inside the chosen folder: a link that leads out of it (to a
//! file or a folder) is skipped with a warning, one that stays inside is followed.
Result<ParsedImport> import_bruno_folder(const std::filesystem::path& folder,
                                         const FileReader& read = read_files_here());

//! "Cannot read '<path>': <system error text>".
CoreError bru_read_error(const std::filesystem::path& path, const std::error_code& error);

}  // namespace corvanite::transfer
