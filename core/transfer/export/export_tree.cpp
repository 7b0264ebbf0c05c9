/*
 * Builds a nested folder tree from a collection's flat lists of folders and requests. While the
 * tree is being built, each folder's `name` holds its whole path from the root, which is how
 * inserting and attaching find their place. name_export_folders later swaps those paths for
 * display names, so it must run after collection_tree, and nothing can be looked up by path
 * afterwards. The collect functions then hand out pointers into the finished tree.
 */
#include "core/transfer/export/export_tree.h"

#include "core/util/text.h"

namespace corvanite::transfer {

namespace {

// Empty segments are dropped: "/a//b/" gives "a" and "b". The results are views into `path`, which
// must outlive them.
std::vector<std::string_view> path_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (slash > start) segments.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return segments;
}

std::string joined(std::span<const std::string_view> segments, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += '/';
    out += segments[i];
  }
  return out;
}

// An explicit Inherit is stored as no auth, so collect_auths passes over such folders.
std::optional<AuthConfig> own_auth(const std::optional<AuthConfig>& auth) {
  if (!auth || auth->type == AuthType::Inherit) return std::nullopt;
  return auth;
}

// The pointers lead into the tree itself, so edits through them change it; adding or removing
// folders can leave them dangling. A parent comes before its children.
void collect_auths(Folder& folder, std::vector<TreeAuth>& out) {
  if (folder.auth) out.push_back({folder.name, &*folder.auth});
  for (auto& child : folder.folders) collect_auths(child, out);
}

void collect_requests(Folder& folder, std::vector<RequestTabState*>& out) {
  for (auto& request : folder.requests) out.push_back(&request);
  for (auto& child : folder.folders) collect_requests(child, out);
}

}  // namespace

// Goes down one segment per call and creates what is missing. For "a/b" without "a", it adds "a"
// with no settings and then "a/b" inside; if "a" is listed later, it is found and filled in, so
// parents need not come first.
void insert_export_folder(Folder& node, std::span<const std::string_view> segments, std::size_t depth,
                          const CollectionFolder& folder) {
  const std::string path = joined(segments, depth + 1);
  auto found = std::ranges::find(node.folders, path, &Folder::name);
  if (found == node.folders.end()) {
    node.folders.emplace_back().name = path;
    // Growing the vector can move its elements, so the iterator is taken again.
    found = std::prev(node.folders.end());
  }
  if (depth + 1 == segments.size()) {
    found->auth = own_auth(folder.auth);
    found->network = folder.network;
    return;
  }
  insert_export_folder(*found, segments, depth + 1, folder);
}

// Searches depth first and returns nothing once the request is placed; when no folder has that
// path, the request is handed back to the caller.
std::optional<RequestTabState> attach_request_to_folder(Folder& node, std::string_view folder_path,
                                                        RequestTabState request) {
  if (node.name == folder_path) {
    node.requests.push_back(std::move(request));
    return std::nullopt;
  }
  for (auto& child : node.folders) {
    auto left = attach_request_to_folder(child, folder_path, std::move(request));
    if (!left) return std::nullopt;
    // The request was moved into the call, so it must be taken back before the next sibling is
    // tried.
    request = std::move(*left);
  }
  return request;
}

void name_export_folders(Folder& node, const std::unordered_map<std::string, std::string>& names) {
  for (auto& child : node.folders) {
    const std::string path = child.name;
    if (auto it = names.find(path); it != names.end()) {
      child.name = it->second;
    } else if (const std::size_t slash = path.rfind('/'); slash != std::string::npos) {
      // A folder without a display name, such as a parent created only to hold "a/b/c", takes its
      // last segment: "a/b" becomes "b".
      child.name = path.substr(slash + 1);
    }
    name_export_folders(child, names);
  }
}

std::vector<TreeAuth> collect_tree_auths(Folder& folder) {
  std::vector<TreeAuth> out;
  collect_auths(folder, out);
  return out;
}

std::vector<RequestTabState*> collect_tree_requests(Folder& folder) {
  std::vector<RequestTabState*> out;
  collect_requests(folder, out);
  return out;
}

std::size_t count_tree_requests(const Folder& folder) {
  std::size_t n = folder.requests.size();
  for (const auto& child : folder.folders) n += count_tree_requests(child);
  return n;
}

Collection collection_tree(const CollectionSummary& summary,
                           std::unordered_map<std::string, std::string>& owner_paths) {
  Collection collection;
  collection.name = summary.name;
  for (const auto& folder : summary.folders) {
    const auto segments = path_segments(folder.relative_path);
    // A path such as "" or "/" has no segments, and insert_export_folder needs at least one.
    if (segments.empty()) continue;
    insert_export_folder(collection.root, segments, 0, folder);
    // The key is the path as the tree spells it and the value the path as stored: "a//b" is filed
    // under "a/b".
    owner_paths.insert_or_assign(joined(segments, segments.size()), folder.relative_path);
  }
  for (const auto& saved : summary.requests) {
    RequestTabState request = saved_request_to_tab(saved);
    request.collection_id.reset();
    request.dirty = false;
    if (saved.folder_path && !saved.folder_path->empty()) {
      auto left = attach_request_to_folder(collection.root, *saved.folder_path, std::move(request));
      if (!left) continue;
      request = std::move(*left);
    }
    // Requests without a folder land here, and so do those whose folder is not in the tree, so
    // none is dropped.
    collection.root.requests.push_back(std::move(request));
  }
  collection.root.auth = own_auth(summary.auth);
  collection.root.network = summary.network;
  return collection;
}

std::unordered_map<std::string, std::string> folder_display_names(const CollectionSummary& summary) {
  std::unordered_map<std::string, std::string> names;
  for (const auto& folder : summary.folders) {
    const bool blank = trim_unicode_whitespace(folder.name).empty();
    // A name of white space alone falls back to the folder's relative path, so no folder with a
    // path is left nameless.
    names.insert_or_assign(folder.relative_path, blank ? folder.relative_path : folder.name);
  }
  return names;
}

}  // namespace corvanite::transfer
