#include "core/transfer/chain_places.h"

#include "core/chaining/chain_refs.h"
#include "core/util/text.h"

namespace corvanite::transfer {

namespace {

//! A reference token of a JSON Pointer: "~" as "~0", "/" as "~1".
void append_pointer_token(std::string& out, std::string_view token) {
  out.push_back('/');
  for (char c : token) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace

std::string request_place(std::span<const std::string> folder_names, std::string_view name) {
  std::string place;
  for (const std::string& folder : folder_names) append_pointer_token(place, trim_unicode_whitespace(folder));
  append_pointer_token(place, trim_unicode_whitespace(name));
  return place;
}

void name_chained_requests_by_place(Folder& root) {
  std::map<std::string, std::string, std::less<>> places;
  std::vector<std::string> folder_names;
  each_request_place(root, folder_names, [&places](std::string place, const RequestTabState& request) {
    if (!trim_unicode_whitespace(request.id).empty()) {
      places.try_emplace(std::string(trim_unicode_whitespace(request.id)), std::move(place));
    }
  });
  each_request_place(root, folder_names, [&places](const std::string&, RequestTabState& request) {
    remap_chain_request_ids(request, places);
  });
}

}  // namespace corvanite::transfer
