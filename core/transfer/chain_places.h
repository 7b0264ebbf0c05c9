#pragma once
// `$chain` references among the requests of one collection carried through the files of
// other tools (Postman, Insomnia, Bruno), which keep no request ids: the export names the
// request a reference reads by its place in the collection instead of its id, and the
// import names the request it wrote at that place. A place is a JSON Pointer (RFC 6901)
// over the display names, "/<folder>/…/<request name>", so "~" and "/" inside a name read
// "~0" and "~1". Request ids never start with "/", so a place is never taken for an id.

#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/transfer/transfer_model.h"

namespace corvanite::transfer {

//! The place of a request named `name` below the folders `folder_names` (outermost first).
std::string request_place(std::span<const std::string> folder_names, std::string_view name);

//! Each request of the tree (its folders, depth first, below `folder_names`) calls
//! `on_request(place, request)`.
template <class Tree, class OnRequest>
void each_request_place(Tree& folder, std::vector<std::string>& folder_names, OnRequest&& on_request) {
  for (auto& request : folder.requests) on_request(request_place(folder_names, request.name), request);
  for (auto& sub : folder.folders) {
    folder_names.push_back(sub.name);
    each_request_place(sub, folder_names, on_request);
    folder_names.pop_back();
  }
}

//! The places two or more requests of the tree share (one folder, one name): a reference by
//! such a place could mean either, so none is ever written or read as one.
std::set<std::string, std::less<>> shared_request_places(const Folder& root);

//! For an export to another tool: every reference of the tree's requests to a request of
//! the same tree names it by its place. A reference to a request whose place another
//! request shares keeps its id, and each request holding one gives one warning, "The
//! request '<name>' of the collection '<collection>' has a chained value that points
//! outside the export: a request it chains to shares its folder and name with another
//! request, so the reference keeps the id ('<id>', …)". References to requests elsewhere
//! keep their ids. The warnings, in the order of the requests.
std::vector<std::string> name_chained_requests_by_place(Folder& root, std::string_view collection_name);

//! The new id of each request of an imported tree, in the order they are written (a
//! folder's requests, then each subfolder's, depth first), and the map the requests'
//! `$chain` references among themselves are renamed by: each id only one request had in
//! the source and each place only one request holds, to its new id. An id or a place two
//! requests share maps to neither: nothing recorded tells which of them a reference means.
struct ImportedRequestIds {
  std::vector<std::string> new_ids;
  std::map<std::string, std::string, std::less<>> by_source_id;
};
ImportedRequestIds plan_imported_request_ids(const Folder& root);

//! The request with its references renamed by `ids`; each id a reference then names that
//! is no request of the import adds "The request '<name>' of the collection '<collection>'
//! has a chained value that points outside the import: '<id>'" to `warnings`: it reads
//! another collection's request of that id, or none.
RequestTabState chained_as_imported(const ImportedRequestIds& ids, const RequestTabState& request,
                                    std::string_view collection_name, std::vector<std::string>& warnings);

//! The warnings chained_as_imported gives for every request of the tree, in the order the
//! import writes them: what the import preview shows before anything is written.
std::vector<std::string> imported_chain_warnings(const Folder& root, std::string_view collection_name);

}  // namespace corvanite::transfer
