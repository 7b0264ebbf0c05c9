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
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

//! A JSON object read member by member, where a member too deep costs only itself.
struct BoundedObjectMembers {
  //! The members whose values nest at most the bound, in document order; a repeated key
  //! keeps its first place and takes its last value.
  std::vector<std::pair<std::string, nlohmann::ordered_json>> members;
  //! The keys whose (last) value nests deeper than the bound, in document order: their
  //! values are scanned, never built.
  std::vector<std::string> too_deep;
};

//! The text as exactly one JSON object (white space around it allowed), each member's
//! value nested at most `max_member_nesting` levels (the object itself not counted); none
//! when the text is not one JSON object. One pass, linear in the text at any depth.
std::optional<BoundedObjectMembers> parse_json_object_members_bounded(
    std::string_view text, std::size_t max_member_nesting = kMaxJsonNesting);

//! How deeply the value's arrays and objects nest (0 for a scalar, 1 for `[]`), walked
//! with a heap stack: for values that reach the stores other than from a text.
std::size_t json_value_nesting(const nlohmann::ordered_json& value);

extern template std::expected<nlohmann::json, JsonTextFault> parse_json_bounded<nlohmann::json>(std::string_view,
                                                                                                 std::size_t);
extern template std::expected<nlohmann::ordered_json, JsonTextFault> parse_json_bounded<nlohmann::ordered_json>(
    std::string_view, std::size_t);

}  // namespace corvanite
