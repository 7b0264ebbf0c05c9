// The TOML form of an enumeration value: its name as a string, or a table whose only key
// names it and whose value is an empty table or array.

#include "core/reader/format_readers.h"

namespace corvanite::reader {
namespace {

//! The TOML kind of a value that cannot stand for "nothing" after a variant's name.
std::string_view toml_kind_name(const Value& v) {
  if (v.datetime) return "datetime";
  switch (v.kind) {
    case ValueKind::String: return "string";
    case ValueKind::UInt:
    case ValueKind::Int: return "integer";
    case ValueKind::Float: return "float";
    case ValueKind::Bool: return "boolean";
    case ValueKind::Array: return "array";
    default: return "table";
  }
}

}  // namespace

Read<std::size_t> read_toml_variant(const EnumSpec& spec, const Value& v) {
  if (v.kind == ValueKind::String) {
    auto i = variant_position(spec, v.text);
    if (!i) return fail(v, std::move(i.error().message));
    return *i;
  }
  if (v.kind != ValueKind::Object || v.datetime) return fail(v, std::string(msg::kWantedStringOrTable));
  if (v.members.empty()) {
    return fail(v, std::string(v.inline_table ? msg::kWantedOneFoundNone : msg::kTableFoundEmpty));
  }
  if (v.members.size() > 1) return fail(v, std::string(msg::kWantedOneFoundMore));
  const Member& only = v.members.front();
  auto i = variant_position(spec, only.key);
  if (!i) return fail(v, std::move(i.error().message));
  const Value& unit = only.value;
  if (unit.kind == ValueKind::Object && !unit.datetime) {
    if (!unit.members.empty()) return fail(unit, std::string(msg::kExpectedEmptyTable));
    return *i;
  }
  if (unit.kind == ValueKind::Array) {
    if (!unit.items.empty()) return fail(unit, std::string(msg::kExpectedEmptyArray));
    return *i;
  }
  return fail(unit, msg::expected_table_found(toml_kind_name(unit)));
}

}  // namespace corvanite::reader
