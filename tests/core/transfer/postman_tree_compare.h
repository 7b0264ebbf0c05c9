#pragma once
// What of a transfer collection a Postman file carries, for comparing a tree with the
// same tree written and read back: ids blanked, and the parts the file format leaves out
// or writes in its own form brought to that form.

#include <string>
#include <vector>

#include "core/transfer/transfer_model.h"

namespace corvanite::transfer::testing {

inline void drop_empty_rows(std::vector<KeyValueRow>& rows) {
  std::erase_if(rows, [](const KeyValueRow& row) { return row.key.empty() && row.value.empty(); });
  for (auto& row : rows) row.id.clear();
}

//! Script lines are written without a carriage return before the line feed and without an
//! empty last line, so each write and read drops one final line feed; a blank script is
//! not written.
inline std::string carried_script(std::string script) {
  if (script.find_first_not_of(" \t\r\n\f\v") == std::string::npos) return {};
  std::string out;
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n') continue;
    out += script[i];
  }
  while (out.ends_with('\n')) out.pop_back();
  return out;
}

inline void carried_folder(Folder& folder) {
  for (auto& request : folder.requests) {
    request.id.clear();
    drop_empty_rows(request.params);
    drop_empty_rows(request.headers);
    drop_empty_rows(request.url_encoded);
    for (auto& field : request.form_data) field.id.clear();
    if (request.raw_language == RawBodyLanguage::Yaml) request.raw_language = RawBodyLanguage::Text;
    request.pre_request_script = carried_script(request.pre_request_script);
    request.test_script = carried_script(request.test_script);
  }
  for (auto& child : folder.folders) carried_folder(child);
}

inline Collection carried_tree(Collection collection) {
  carried_folder(collection.root);
  if (collection.root.auth && collection.root.auth->type == AuthType::Inherit) collection.root.auth.reset();
  for (auto& variable : collection.variables) variable = Variable{variable.key, variable.value, false, true, ""};
  return collection;
}

}  // namespace corvanite::transfer::testing
