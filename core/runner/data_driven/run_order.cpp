#include "core/runner/data_driven/run_order.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace corvanite {
namespace {

bool runs_over_http(const SavedRequestItem& request) {
  return request.protocol == RequestProtocol::Http || request.protocol == RequestProtocol::Graphql;
}

//! True when the request's folder is `folder` or lies below it; an empty folder is the
//! whole collection.
bool in_run_folder(const SavedRequestItem& request, std::string_view folder) {
  if (folder.empty()) return true;
  const std::string_view own = request.folder_path ? std::string_view(*request.folder_path) : std::string_view();
  if (own == folder) return true;
  return own.size() > folder.size() && own.starts_with(folder) && own[folder.size()] == '/';
}

std::string_view trimmed_of_slashes(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  return path;
}

}  // namespace

std::vector<SavedRequestItem> collect_run_requests(const std::vector<SavedRequestItem>& requests,
                                                   const std::optional<std::string>& folder_path,
                                                   const std::vector<std::string>& request_ids) {
  const std::string_view folder = folder_path ? trimmed_of_slashes(*folder_path) : std::string_view();
  std::vector<const SavedRequestItem*> in_scope;
  for (const auto& request : requests) {
    if (runs_over_http(request) && in_run_folder(request, folder)) in_scope.push_back(&request);
  }
  std::vector<SavedRequestItem> order;
  if (request_ids.empty()) {
    order.reserve(in_scope.size());
    for (const SavedRequestItem* request : in_scope) order.push_back(*request);
    return order;
  }
  std::unordered_set<std::string_view> taken;
  for (const auto& id : request_ids) {
    if (!taken.insert(id).second) continue;
    const auto found = std::find_if(in_scope.begin(), in_scope.end(),
                                    [&id](const SavedRequestItem* request) { return request->id == id; });
    if (found != in_scope.end()) order.push_back(**found);
  }
  return order;
}

}  // namespace corvanite
