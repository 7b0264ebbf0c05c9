/*
 * Builds the preview by running the same path reading that import_from_paths offers and reducing
 * the result to names and counts. Collections and environments keep the order they were read in,
 * since import options later refer to them by position. Counts are held at the 32-bit maximum when
 * a list is longer than that.
 */
#include "core/transfer/import_preview.h"

#include <algorithm>

#include "core/transfer/chain_places.h"
#include "core/transfer/import_commit.h"
#include "core/transfer/import_paths.h"

namespace corvanite::transfer {

namespace {

std::uint32_t count32(std::size_t n) { return static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX)); }

}  // namespace

FolderTreeCounts count_folder_tree(FolderTreeCounts totals, const Folder& folder) {
  // Starts with this folder's own requests and lets each subfolder add to it. From zero totals, a
  // folder with 2 requests and one subfolder with 3 goes from {0, 2} to {1, 5} and returns {2, 5}.
  FolderTreeCounts inner{0, count32(folder.requests.size())};
  for (const auto& sub : folder.folders) inner = count_folder_tree(inner, sub);
  return {totals.folders + inner.folders + 1, totals.requests + inner.requests};
}

ImportPreview build_import_preview(const std::vector<std::string>& paths, const FileReader& files) {
  ImportedSources read = import_from_paths(paths, files);
  ImportPreview preview;
  for (const auto& collection : read.collections) {
    // The root is not counted as a folder, so its requests are taken here and only its subfolders
    // are walked.
    FolderTreeCounts counts{0, count32(collection.root.requests.size())};
    for (const auto& folder : collection.root.folders) counts = count_folder_tree(counts, folder);
    const bool has_auth = collection.root.auth && collection.root.auth->type != AuthType::None;
    preview.collections.push_back(
        {collection.name, counts.folders, counts.requests, count32(collection.variables.size()), has_auth});
  }
  for (const auto& environment : read.environments) {
    const auto secrets = std::ranges::count_if(environment.variables, [](const Variable& v) { return v.secret; });
    preview.environments.push_back(
        {environment.name, count32(environment.variables.size()), count32(static_cast<std::size_t>(secrets))});
  }
  preview.sources = std::move(read.sources);
  preview.warnings = std::move(read.warnings);
  // What the commit then says of each collection's chains, as it names the collection.
  for (const auto& collection : read.collections) {
    for (std::string& warning : imported_chain_warnings(collection.root, imported_collection_name(collection))) {
      preview.warnings.push_back(std::move(warning));
    }
  }
  return preview;
}

}  // namespace corvanite::transfer
