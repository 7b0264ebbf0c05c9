#pragma once
// A value tree written out with everything a reader may see of it, so that two readings
// of one text can be compared whole: kinds, values (a floating-point number by its bits),
// member order, and the source positions and number texts where a node has them.

#include <bit>
#include <cstdint>
#include <string>

#include <fmt/core.h>

#include "core/reader/value.h"

namespace corvanite::testing_support {

inline void append_tree_text(std::string& out, const reader::Value& v) {
  using reader::ValueKind;
  if (v.pos.line != 0 || v.pos.column != 0) out += fmt::format("@{}:{}", v.pos.line, v.pos.column);
  switch (v.kind) {
    case ValueKind::Null: out += "null"; break;
    case ValueKind::Bool: out += v.boolean ? "true" : "false"; break;
    case ValueKind::UInt: out += fmt::format("u{}", v.uint); break;
    case ValueKind::Int: out += fmt::format("i{}", v.sint); break;
    case ValueKind::Float: out += fmt::format("f{:x}", std::bit_cast<std::uint64_t>(v.number)); break;
    case ValueKind::String: break;
    case ValueKind::Array:
      out += '[';
      for (const auto& item : v.items) {
        append_tree_text(out, item);
        out += ',';
      }
      out += ']';
      break;
    case ValueKind::Object:
      out += '{';
      for (const auto& m : v.members) {
        out += fmt::format("{}:{}=", m.key.size(), m.key);
        append_tree_text(out, m.value);
        out += ',';
      }
      out += '}';
      break;
  }
  // A string's text, and a number's source text when it kept one.
  if (v.kind == ValueKind::String || !v.text.empty()) out += fmt::format("s{}:{}", v.text.size(), v.text);
}

inline std::string tree_text(const reader::Value& v) {
  std::string out;
  append_tree_text(out, v);
  return out;
}

}  // namespace corvanite::testing_support
