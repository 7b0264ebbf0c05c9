#pragma once
// The run order of a collection run: which saved requests of a collection or of one of
// its folders take part, and in which order.

#include <optional>
#include <string>
#include <vector>

#include "core/storage/collections_fs/collection_summary.h"

namespace corvanite {

//! Copies of the HTTP and GraphQL requests in scope, in the collection's order, or in the
//! order of `request_ids` when any are given (an id seen before, an id of no request in
//! scope and the id of another protocol's request are passed over). The folder path is
//! read without its leading and trailing "/"; a folder includes its subfolders (a, a/b)
//! but not its namesakes (ab). No path, or one of slashes only, is the whole collection.
std::vector<SavedRequestItem> collect_run_requests(const std::vector<SavedRequestItem>& requests,
                                                   const std::optional<std::string>& folder_path,
                                                   const std::vector<std::string>& request_ids);

}  // namespace corvanite
