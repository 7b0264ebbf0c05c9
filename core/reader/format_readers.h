#pragma once
// The value readers of the collection-file modes: how a YAML node or a TOML value becomes a
// text, boolean, number or enumeration variant. The generic reader picks them by mode.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/reader/record_reader.h"

namespace corvanite::reader {

Read<std::string> read_yaml_text(const Value& v);
Read<bool> read_yaml_bool(const Value& v);
Read<double> read_yaml_float(const Value& v);
Read<std::uint64_t> read_yaml_unsigned(const Value& v, std::uint64_t max, std::string_view type_name);
Read<std::int64_t> read_yaml_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view type_name);
//! A scalar naming the variant, or a local tag `!name` on an empty or null node.
Read<std::size_t> read_yaml_variant(const EnumSpec& spec, const Value& v);
//! A string naming the variant, or a table whose one key names it and holds an empty
//! table or array.
Read<std::size_t> read_toml_variant(const EnumSpec& spec, const Value& v);

}  // namespace corvanite::reader
