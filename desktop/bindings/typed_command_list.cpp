/*
 * Turns command table rows into the descriptions the bindings are generated from. One pass over
 * the rows fills the returned list and the caller's type collection together.
 */
#include "desktop/bindings/typed_command_list.h"

#include <stdexcept>

namespace corvanite::desktop {

std::string snake_case_of(std::string_view key) {
  std::string out;
  for (char c : key) {
    // No run of capitals is grouped: "baseURL" gives "base_u_r_l".
    if (c >= 'A' && c <= 'Z') {
      out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// "a\nb" becomes " a\n b", while an empty text stays empty and gets no blank.
std::string comment_text(std::string_view doc) {
  if (doc.empty()) return {};
  std::string out = " ";
  for (char c : doc) {
    out += c;
    if (c == '\n') out += ' ';
  }
  return out;
}

}  // namespace

std::vector<CommandDescription> command_type_list(const CommandTable& table, TypeCollection& types) {
  std::vector<CommandDescription> list;
  list.reserve(table.rows().size());
  for (const auto& row : table.rows()) {
    if (row.result_shape == ResultShape::RawBytes) continue;
    CommandDescription entry;
    entry.name = row.name;
    entry.documentation = comment_text(row.doc);
    for (const auto& arg : row.args) {
      auto type = arg.type();
      types.add(type);
      entry.arguments.push_back({snake_case_of(arg.key), std::string(arg.key), type});
    }
    // For ResultShape::Nothing the result stays empty, which stands for a null answer.
    if (row.result_shape == ResultShape::Value) {
      entry.result = row.result();
      types.add(*entry.result);
    }
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace corvanite::desktop
