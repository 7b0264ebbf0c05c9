#pragma once
// The one catalogue of record-reader messages. Every reader, whatever the source format,
// words its failures with these functions so that users see one set of texts.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/reader/value.h"

namespace corvanite::reader::msg {

//! "invalid type: <kind of value>, expected <expected>"
std::string invalid_type(const Value& value, std::string_view expected);
//! "invalid value: <unexpected>, expected <expected>" (unexpected: "integer `300`", "map")
std::string invalid_value(std::string_view unexpected, std::string_view expected);
//! "invalid length <n>, expected <expected>"
std::string invalid_length(std::size_t n, std::string_view expected);
//! "missing field `<name>`"
std::string missing_field(std::string_view name);
//! "duplicate field `<name>`"
std::string duplicate_field(std::string_view name);
//! "unknown variant `<name>`, expected `a`", "... expected `a` or `b`",
//! "... expected one of `a`, `b`, `c`"
std::string unknown_variant(std::string_view name, std::span<const std::string_view> variants);

// Expectation texts.
inline constexpr std::string_view kString = "a string";
inline constexpr std::string_view kBoolean = "a boolean";
inline constexpr std::string_view kSequence = "a sequence";
inline constexpr std::string_view kStringOrMap = "string or map";
inline constexpr std::string_view kSingleKeyMap = "map with a single key";
inline constexpr std::string_view kUnit = "unit";
inline constexpr std::string_view kFewerInArray = "fewer elements in array";

// Collection files (YAML and TOML).
inline constexpr std::string_view kFieldIdentifier = "field identifier";
inline constexpr std::string_view kYamlTag = "a YAML tag starting with '!'";
inline constexpr std::string_view kNull = "null";
//! The found text of a YAML null.
inline constexpr std::string_view kUnitValue = "unit value";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
inline constexpr std::string_view kRepetitionLimit = "repetition limit exceeded";
inline constexpr std::string_view kUnknownAnchor = "unknown anchor";
inline constexpr std::string_view kMoreThanOneDocument =
    "deserializing from YAML containing more than one document is not supported";
// A TOML enumeration value written as a table whose one key names the variant.
inline constexpr std::string_view kWantedOneFoundNone = "wanted exactly 1 element, found 0 elements";
inline constexpr std::string_view kWantedOneFoundMore = "wanted exactly 1 element, more than 1 element";
inline constexpr std::string_view kTableFoundEmpty = "expected table with exactly 1 entry, found empty table";
inline constexpr std::string_view kExpectedEmptyTable = "expected empty table";
inline constexpr std::string_view kExpectedEmptyArray = "expected empty array";
inline constexpr std::string_view kWantedStringOrTable = "wanted string or table";
//! "expected table, found <kind>" (kind: string, integer, float, boolean, datetime)
std::string expected_table_found(std::string_view kind);

//! "struct <Name>"
std::string struct_named(std::string_view name);
//! "struct <Name> with <n> elements"
std::string struct_with_elements(std::string_view name, std::size_t n);
//! "<n> elements in sequence" ("1 element in sequence")
std::string elements_in_sequence(std::size_t n);

}  // namespace corvanite::reader::msg
