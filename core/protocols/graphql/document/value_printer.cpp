/*
 * Turns a parsed GraphQL value into one line of literal text by walking it recursively and
 * appending to a single output string. String values go through the quoting routine, which can
 * also be called by itself, while numbers and names are copied from their stored text.
 */
#include "core/protocols/graphql/document/value_printer.h"

#include <fmt/core.h>

namespace corvanite {
namespace {

void print_into(std::string& out, const GraphqlValue& v) {
  using K = GraphqlValue::Kind;
  switch (v.kind) {
    case K::Variable: out += '$'; out += v.text; return;
    case K::Int:
    case K::Float:
    case K::Enum: out += v.text; return;
    case K::String: out += print_graphql_string(v.text); return;
    case K::Boolean: out += v.boolean ? "true" : "false"; return;
    case K::Null: out += "null"; return;
    case K::List:
      out += '[';
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (i) out += ", ";
        print_into(out, v.items[i]);
      }
      out += ']';
      return;
    case K::Object:
      out += '{';
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (i) out += ", ";
        // `field_names` runs parallel to `items`: entry i names value i, so there must be at least
        // as many names as items. Fields keep their stored order.
        out += v.field_names[i];
        out += ": ";
        print_into(out, v.items[i]);
      }
      out += '}';
      return;
  }
}

}  // namespace

std::string print_graphql_string(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because a UTF-8 byte of 0x80 or more can be negative as a plain char and would
    // then pass the `< 0x20` test below.
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{:04X}", c);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // C1 control characters (U+0080 to U+009F) are escaped too.
      out += fmt::format("\\u{:04X}", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

std::string print_graphql_value(const GraphqlValue& value) {
  std::string out;
  print_into(out, value);
  return out;
}

}  // namespace corvanite
