#pragma once
// Reading JSON that comes from outside (request and response bodies, files, frames, the
// user's texts) with its nesting bounded. nlohmann's parser and destructor keep their own
// heap stacks, but copying, comparing and writing a value take one call frame per level:
// a 200 KB body of `[` nests 100,000 deep and ends the process on its first copy. A text
// nested deeper than the bound is therefore never built; callers treat it as text that is
// not JSON (or refuse it, naming its depth).

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/util/json_nesting.h"

namespace corvanite {

enum class JsonTextFault {
  NotJson,  //!< not exactly one JSON value with only white space around it
  TooDeep,  //!< JSON whose arrays and objects nest deeper than the bound
};

//! The text as exactly one JSON value (white space around it allowed), nested at most
//! `max_nesting` levels. The tree stops at the first bracket that opens too deep, so a
//! deeper value costs no more than the levels below the bound (and one scan that builds
//! nothing, to tell TooDeep from NotJson). Repeated keys: the last value wins, as
//! nlohmann's own parse gives.
template <class Json>
std::expected<Json, JsonTextFault> parse_json_bounded(std::string_view text, std::size_t max_nesting = kMaxJsonNesting);

//! The same as an optional: none for text that is not JSON and for JSON nested too deep.
inline std::optional<nlohmann::ordered_json> parse_ordered_json_bounded(std::string_view text) {
  auto parsed = parse_json_bounded<nlohmann::ordered_json>(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

//! How deeply the value's arrays and objects nest (0 for a scalar, 1 for `[]`), walked
//! with a heap stack: for values that reach the stores other than from a text.
std::size_t json_value_nesting(const nlohmann::ordered_json& value);

extern template std::expected<nlohmann::json, JsonTextFault> parse_json_bounded<nlohmann::json>(std::string_view,
                                                                                                 std::size_t);
extern template std::expected<nlohmann::ordered_json, JsonTextFault> parse_json_bounded<nlohmann::ordered_json>(
    std::string_view, std::size_t);

}  // namespace corvanite
