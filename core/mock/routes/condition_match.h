#pragma once
// Whether one condition of a rule holds for a request. A condition fetches a text from
// the request (a path variable, a query parameter, a header, a field of the JSON body,
// the body itself) or from the shared mock state, or finds it missing, and compares it.
// Pure: the request, the path variables and the state are only read.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/mock/routes/compiled_route.h"
#include "core/mock/routes/route_match.h"
#include "core/models/rows.h"

namespace corvanite {

//! What rule conditions and route scripts read of one request; it refers to the request's
//! own storage, which outlives the view.
struct MockRequestView {
  std::string_view method;
  std::string_view path;                 //!< without the query
  std::span<const KeyValueRow> query;    //!< the query's parameters, decoded, in order
  std::span<const KeyValueRow> headers;  //!< one row per header value, in the order received
  std::string_view body;                 //!< the raw body bytes
  const nlohmann::ordered_json* json = nullptr;  //!< the parsed JSON body, when it was parsed
};

//! A `body` condition reads at most this much of the body.
inline constexpr std::size_t kMockBodyConditionBytes = 4u << 20;

//! Follows a dot path ("items.0.id") from `root`: empty pieces are skipped; an object
//! takes the member of that exact name, an array a decimal index ("+" allowed, nothing
//! else) below its length. A string gives its content, anything else its compact JSON;
//! nothing when a step finds nothing. A path without pieces gives the root.
std::optional<std::string> mock_dot_path_text(const nlohmann::ordered_json& root, std::string_view path);

//! Whether the condition holds. A missing value makes `not_equals`, `not_contains` and
//! `missing` true and every other operator false. `state` is the shared mock state, or
//! null when there is none.
bool mock_condition_matches(const CompiledMockCondition& condition, const MockRequestView& request,
                            const MockPathParameters& parameters, const nlohmann::ordered_json* state);

}  // namespace corvanite
