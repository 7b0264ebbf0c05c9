#pragma once
// JSON values as template variables, and the header-row test of rendered answers: the
// pieces that every server answering with templates (mock responses, webhook responses)
// shares.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <ranges>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/models/rows.h"
#include "core/storage/variable_scopes.h"
#include "core/util/text.h"

namespace corvanite {

//! Flattening stops appending once the list holds more than this many pairs.
inline constexpr std::size_t kMaxFlattenedVariables = 1000;
//! Depths (the top value is 0) whose children are still flattened: entries reach six
//! levels below the top name.
inline constexpr std::size_t kMaxFlattenedDepth = 5;
//! Elements of an array that get entries of their own.
inline constexpr std::size_t kMaxFlattenedElements = 50;

//! Appends `value` under `name` (a string as its text, anything else as compact JSON),
//! then, below kMaxFlattenedDepth, each member under "name.key" and each of the first
//! kMaxFlattenedElements elements under "name.index", in order. A call made while `out`
//! holds more than kMaxFlattenedVariables pairs appends nothing, so the list ends at
//! 1001 pairs at most. `depth` is 0 for the top value. Values are written as text without
//! a call per nesting level, so a deep value costs no stack below the opened levels.
void flatten_json_vars(std::string_view name, const nlohmann::ordered_json& value, std::size_t depth,
                       VariablePairs& out);

//! Whether some pair's name equals `name` ignoring ASCII case.
bool has_header_row(const VariablePairs& rows, std::string_view name);
//! Whether some row's key equals `name` ignoring ASCII case, whatever its `enabled`.
//! (A template, so that a bare `{}` still means the pairs above.)
template <std::ranges::input_range Rows>
  requires std::same_as<std::ranges::range_value_t<Rows>, KeyValueRow>
bool has_header_row(const Rows& rows, std::string_view name) {
  return std::ranges::any_of(rows, [name](const KeyValueRow& row) { return equal_ignoring_ascii_case(row.key, name); });
}

}  // namespace corvanite
