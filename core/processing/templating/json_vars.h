#pragma once
// JSON values as template variables, and the header-row test of rendered answers: the
// pieces that every server answering with templates (mock responses, webhook responses)
// shares.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/storage/variable_scopes.h"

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
//! 1001 pairs at most. `depth` is 0 for the top value.
void flatten_json_vars(std::string_view name, const nlohmann::ordered_json& value, std::size_t depth,
                       VariablePairs& out);

//! Whether some pair's name equals `name` ignoring ASCII case.
bool has_header_row(const VariablePairs& rows, std::string_view name);

}  // namespace corvanite
