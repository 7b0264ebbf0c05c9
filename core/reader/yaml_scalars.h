#pragma once
// What a YAML scalar means when it is written plain: the null, boolean and number forms
// that the collection-file readers accept, and how a scalar is described in a message.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/reader/value.h"

namespace corvanite::reader::yaml {

// The core schema's tags, as the loader resolves `!!null` and the rest.
inline constexpr std::string_view kNullTag = "tag:yaml.org,2002:null";
inline constexpr std::string_view kBoolTag = "tag:yaml.org,2002:bool";
inline constexpr std::string_view kIntTag = "tag:yaml.org,2002:int";
inline constexpr std::string_view kFloatTag = "tag:yaml.org,2002:float";
inline constexpr std::string_view kStrTag = "tag:yaml.org,2002:str";

//! The empty text, ~, null, Null and NULL.
bool is_null_text(std::string_view text);
//! true, True, TRUE give true; false, False, FALSE give false; anything else nothing.
std::optional<bool> bool_of_text(std::string_view text);

//! An unsigned integer as an unsigned field accepts it: one optional leading `+`, then
//! decimal digits (two or more may not start with 0), or 0x, 0o or 0b and digits of that
//! base. `overflow` is set for a number past 64 bits.
struct UnsignedText {
  bool number = false;
  bool overflow = false;
  std::uint64_t value = 0;
};
UnsignedText unsigned_of_text(std::string_view text);

//! Any integer a plain scalar may hold (a leading `-` included), within 64 bits.
struct IntegerText {
  bool number = false;
  bool negative = false;
  std::uint64_t magnitude = 0;
};
IntegerText integer_of_text(std::string_view text);
//! A finite floating-point number, or .inf, -.inf, .nan and their capitalised forms.
std::optional<double> float_of_text(std::string_view text);

//! Whether a tag is local (starts with `!`), as an enumeration tag is.
inline bool is_local_tag(std::string_view tag) { return !tag.empty() && tag.front() == '!'; }

//! The found text of a message for a YAML scalar: "unit value", "boolean `true`",
//! "integer `5`", "floating point `1.5`" for plain scalars of those forms (or scalars
//! carrying the core tag of one), "string \"...\"" for every other scalar.
std::string found_text(const Value& scalar);

}  // namespace corvanite::reader::yaml
