#pragma once
// What the chosen files hold, counted, before anything is written.

#include <cstdint>
#include <string>
#include <vector>

#include "core/transfer/import_types.h"
#include "core/transfer/transfer_model.h"
#include "core/util/checked_file.h"

namespace corvanite::transfer {

struct FolderTreeCounts {
  std::uint32_t folders = 0;
  std::uint32_t requests = 0;
};

//! The totals increased by the folder's subtree: the folder itself, every folder below it,
//! and every request at every depth.
FolderTreeCounts count_folder_tree(FolderTreeCounts totals, const Folder& folder);

//! Reads the paths (import_from_paths) and counts each collection and environment found.
//! The warnings are the files' own, then those the commit gives for each collection's
//! chained values (imported_chain_warnings).
//! Never fails: unreadable files are reported in `sources`.
ImportPreview build_import_preview(const std::vector<std::string>& paths, const FileReader& read = read_files_here());

}  // namespace corvanite::transfer
