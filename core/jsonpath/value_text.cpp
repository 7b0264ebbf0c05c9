/*
 * Writes a parsed value as JSON text without white space between tokens. compact_json starts an
 * empty string and append_compact_json adds to it, calling itself for array items and member
 * values, so one buffer collects the whole text. Keys and string values share the same quoting.
 * Items and members keep their stored order, and repeated keys are all written.
 */
#include "core/jsonpath/value_text.h"

#include <cmath>

#include <fmt/format.h>

namespace corvanite::jsonpath {

using reader::Value;
using reader::ValueKind;

namespace {

void append_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : s) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the `< 0x20` test; as
    // unsigned they are copied unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

}  // namespace

void append_compact_json(std::string& out, const Value& value) {
  switch (value.kind) {
    case ValueKind::Null: out += "null"; return;
    case ValueKind::Bool: out += value.boolean ? "true" : "false"; return;
    case ValueKind::UInt: fmt::format_to(std::back_inserter(out), "{}", value.uint); return;
    case ValueKind::Int: fmt::format_to(std::back_inserter(out), "{}", value.sint); return;
    case ValueKind::Float:
      // Text carried by the float wins, so `1.50` keeps its spelling. JSON cannot express infinity
      // or NaN, hence `null`.
      if (!value.text.empty()) out += value.text;
      else if (!std::isfinite(value.number)) out += "null";
      else out += reader::shortest_float_text(value.number);
      return;
    case ValueKind::String: append_string(out, value.text); return;
    case ValueKind::Array: {
      out += '[';
      bool first = true;
      for (const auto& item : value.items) {
        if (!first) out += ',';
        first = false;
        append_compact_json(out, item);
      }
      out += ']';
      return;
    }
    case ValueKind::Object: {
      out += '{';
      bool first = true;
      for (const auto& m : value.members) {
        if (!first) out += ',';
        first = false;
        append_string(out, m.key);
        out += ':';
        append_compact_json(out, m.value);
      }
      out += '}';
      return;
    }
  }
}

std::string compact_json(const Value& value) {
  std::string out;
  append_compact_json(out, value);
  return out;
}

}  // namespace corvanite::jsonpath
