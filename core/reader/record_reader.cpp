/*
 * Turns parsed values into typed results for the codecs. The overloads without a mode accept only
 * matching kinds; those with one send Yaml to its own readers and every other mode to the plain
 * ones. Enumerations go through read_variant, where Toml branches off too. parse_for_mode runs
 * before these readers, and read_failure_error after them, to put the position into the message.
 */
#include "core/reader/record_reader.h"

#include <fmt/core.h>

#include "core/reader/format_readers.h"
#include "core/reader/json_parser.h"

namespace corvanite::reader {

Read<std::string> read_text(const Value& v) {
  if (v.kind != ValueKind::String) return fail(v, msg::invalid_type(v, msg::kString));
  return v.text;
}

Read<bool> read_bool(const Value& v) {
  if (v.kind != ValueKind::Bool) return fail(v, msg::invalid_type(v, msg::kBoolean));
  return v.boolean;
}

Read<double> read_float(const Value& v) {
  switch (v.kind) {
    // Integers beyond 2^53 may be rounded: 9007199254740993 reads as 9007199254740992.
    case ValueKind::UInt: return static_cast<double>(v.uint);
    case ValueKind::Int: return static_cast<double>(v.sint);
    case ValueKind::Float: return v.number;
    default: return fail(v, msg::invalid_type(v, "f64"));
  }
}

Read<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, std::string_view type_name) {
  switch (v.kind) {
    case ValueKind::UInt:
      if (v.uint > max) return fail(v, msg::invalid_value(fmt::format("integer `{}`", v.uint), type_name));
      return v.uint;
    case ValueKind::Int:
      // Int is refused whatever its value, so an unsigned field takes its number only from UInt.
      return fail(v, msg::invalid_value(fmt::format("integer `{}`", v.sint), type_name));
    default:
      return fail(v, msg::invalid_type(v, type_name));
  }
}

Read<std::int64_t> read_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view type_name) {
  switch (v.kind) {
    case ValueKind::UInt:
      // Comparing as unsigned needs a non-negative max, and makes the cast below lossless. For i8,
      // 200 exceeds 127 and fails here.
      if (v.uint > static_cast<std::uint64_t>(max)) {
        return fail(v, msg::invalid_value(fmt::format("integer `{}`", v.uint), type_name));
      }
      return static_cast<std::int64_t>(v.uint);
    case ValueKind::Int:
      // Only the lower bound is tested on this branch, which relies on sint never being above max.
      if (v.sint < min) return fail(v, msg::invalid_value(fmt::format("integer `{}`", v.sint), type_name));
      return v.sint;
    default:
      return fail(v, msg::invalid_type(v, type_name));
  }
}

Result<std::size_t> variant_position(const EnumSpec& spec, std::string_view name) {
  for (std::size_t i = 0; i < spec.names.size(); ++i) {
    // Codec<E> casts this index to E, so the names must keep the order of the enumerators.
    if (spec.names[i] == name) return i;
  }
  return make_error(CoreErrorKind::SerializationError, msg::unknown_variant(name, spec.names));
}

Read<std::string> read_text(const Value& v, ReadMode mode) {
  return mode == ReadMode::Yaml ? read_yaml_text(v) : read_text(v);
}

Read<bool> read_bool(const Value& v, ReadMode mode) { return mode == ReadMode::Yaml ? read_yaml_bool(v) : read_bool(v); }

Read<double> read_float(const Value& v, ReadMode mode) {
  return mode == ReadMode::Yaml ? read_yaml_float(v) : read_float(v);
}

Read<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, std::string_view type_name, ReadMode mode) {
  return mode == ReadMode::Yaml ? read_yaml_unsigned(v, max, type_name) : read_unsigned(v, max, type_name);
}

Read<std::int64_t> read_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view type_name,
                               ReadMode mode) {
  return mode == ReadMode::Yaml ? read_yaml_signed(v, min, max, type_name) : read_signed(v, min, max, type_name);
}

Read<std::size_t> read_variant(const EnumSpec& spec, const Value& v, ReadMode mode) {
  if (mode == ReadMode::Yaml) return read_yaml_variant(spec, v);
  if (mode == ReadMode::Toml) return read_toml_variant(spec, v);
  if (v.kind == ValueKind::String) {
    auto i = variant_position(spec, v.text);
    if (!i) return fail(v, std::move(i.error().message));
    return *i;
  }
  if (v.kind == ValueKind::Object) {
    // An empty object fails here, as do two members.
    if (v.members.size() != 1) return fail(v, msg::invalid_value("map", msg::kSingleKeyMap));
    const Member& only = v.members.front();
    // The name is matched before its value is looked at.
    auto i = variant_position(spec, only.key);
    if (!i) return fail(v, std::move(i.error().message));
    const Value& unit = only.value;
    bool empty_map = unit.kind == ValueKind::Object && unit.members.empty();
    // For a known name `a`, `{"a":null}` passes in both remaining modes, `{"a":{}}` only in Stored
    // and `{"a":1}` in neither; that failure points at the inner value, not the object.
    if (unit.kind == ValueKind::Null || (empty_map && mode == ReadMode::Stored)) return *i;
    return fail(unit, msg::invalid_type(unit, msg::kUnit));
  }
  return fail(v, msg::invalid_type(v, msg::kStringOrMap));
}

CoreError read_failure_error(const ReadFailure& failure) {
  if (failure.pos.line == 0) return CoreError{CoreErrorKind::SerializationError, failure.message};
  return CoreError{CoreErrorKind::SerializationError,
                   fmt::format("{} at line {} column {}", failure.message, failure.pos.line, failure.pos.column)};
}

Result<Value> parse_for_mode(std::string_view text, ReadMode mode) {
  // Keep leaves repeated keys in the tree, so that a record reader can report a duplicate field;
  // every other mode merges them before reading.
  return parse_json_value(text, mode == ReadMode::Stored ? RepeatedKeys::Keep : RepeatedKeys::Merge);
}

}  // namespace corvanite::reader
