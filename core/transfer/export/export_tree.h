#pragma once
// A stored collection as a transfer tree: folders rebuilt from their "/"-separated paths
// (a folder listed after its subfolders still gets its own settings), requests placed in
// the folder their path names or else at the top level, folders given their display
// names. Walkers over the finished tree hand out its records in place, depth first.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/storage/collections_fs/collection_summary.h"
#include "core/transfer/transfer_model.h"

namespace corvanite::transfer {

//! Places `folder` below `node`: `segments` are the non-empty segments of its relative
//! path. Until the folders are named, a tree folder's name is its full path ("a/b"). The
//! folder of the full path takes the auth (none for `inherit`) and the network settings.
void insert_export_folder(Folder& node, std::span<const std::string_view> segments, std::size_t depth,
                          const CollectionFolder& folder);

//! Appends the request to the first folder (the node itself, then its subfolders depth
//! first) whose name is exactly `folder_path`; gives the request back when none is.
std::optional<RequestTabState> attach_request_to_folder(Folder& node, std::string_view folder_path,
                                                        RequestTabState request);

//! Renames every folder below `node` to its entry in `names` (keyed by full path), or to
//! the last segment of its path when it has none.
void name_export_folders(Folder& node, const std::unordered_map<std::string, std::string>& names);

//! An auth record of the tree and the name its folder had when it was collected.
struct TreeAuth {
  std::string_view folder_name;
  AuthConfig* auth;
};

//! The folder's own auth, then those of its subfolders, depth first.
std::vector<TreeAuth> collect_tree_auths(Folder& folder);
//! The folder's own requests, then those of its subfolders, depth first.
std::vector<RequestTabState*> collect_tree_requests(Folder& folder);
//! The number of requests of the tree.
std::size_t count_tree_requests(const Folder& folder);

//! The tree of a stored collection, folders still named by their full paths. `owner_paths`
//! receives, per full path, the relative path as stored of the folder that set its auth
//! (the keychain ids of folder secrets are made from it).
Collection collection_tree(const CollectionSummary& summary,
                           std::unordered_map<std::string, std::string>& owner_paths);

//! The display name of each stored relative path: the folder's name, or the path itself
//! when the name is blank; a later folder of the same path wins.
std::unordered_map<std::string, std::string> folder_display_names(const CollectionSummary& summary);

}  // namespace corvanite::transfer
