#pragma once
// `$chain` references among the requests of one collection carried through the files of
// other tools (Postman, Insomnia, Bruno), which keep no request ids: the export names the
// request a reference reads by its place in the collection instead of its id, and the
// import names the request it wrote at that place. A place is a JSON Pointer (RFC 6901)
// over the display names, "/<folder>/…/<request name>", so "~" and "/" inside a name read
// "~0" and "~1". Request ids never start with "/", so a place is never taken for an id.

#include <map>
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

//! For an export to another tool: every reference of the tree's requests to a request of
//! the same tree names it by its place (a place two requests share names the first).
//! References to requests elsewhere keep their ids.
void name_chained_requests_by_place(Folder& root);

}  // namespace corvanite::transfer
