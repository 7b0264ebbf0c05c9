#pragma once
// The mock route model: a method and a path template, the canned responses, the rules
// whose conditions pick one of them, the route script, and where the route came from.
// The records are plain values in the one JSON form every boundary uses (command
// arguments and replies, the new-server wizard, imports, the stored `mock.servers`):
// compact, every field written in declared order, every field required on read but
// `origin_id`. Reading checks form only; limits hold once a route is put into a server.
// The field tables (mock_route.cpp) document the fields for the generated bindings.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/models/rows.h"
#include "core/reader/record_reader.h"

namespace corvanite {

//! Which part of the request a condition looks at.
enum class MockPredicateTarget : std::uint8_t { Path, Query, Header, Json, Body, State };
inline constexpr std::array<std::string_view, 6> kMockPredicateTargetNames{"path", "query", "header",
                                                                           "json", "body",  "state"};
inline constexpr std::array<std::string_view, 6> kMockPredicateTargetDocs{
    "A path variable of the route (`key` = its name: `id` for `/cards/:id`).",
    "A query parameter (`key` = its name).",
    "A request header (`key` = its name, any case).",
    "A field of a JSON body (`key` = dot path such as `user.role` or `items.0.id`).",
    "The whole body as text (`key` is ignored).",
    "A value of the shared mock state (`key` = state key, optionally a dot path such as `lastOrder.id`). Every "
    "mock server shares the same state.",
};
constexpr reader::EnumSpec describe_enum(reader::tag<MockPredicateTarget>) {
  return {"MockPredicateTarget", kMockPredicateTargetNames, "Which part of the request a condition looks at.",
          kMockPredicateTargetDocs};
}

enum class MockPredicateOp : std::uint8_t {
  Equals,
  NotEquals,
  Contains,
  NotContains,
  GreaterThan,
  GreaterOrEqual,
  LessThan,
  LessOrEqual,
  OneOf,
  Regex,
  Exists,
  Missing,
};
inline constexpr std::array<std::string_view, 12> kMockPredicateOpNames{
    "equals",    "not_equals", "contains",      "not_contains", "greater_than", "greater_or_equal",
    "less_than", "less_or_equal", "one_of",     "regex",        "exists",       "missing"};
inline constexpr std::array<std::string_view, 12> kMockPredicateOpDocs{
    "", "", "", "",
    "Numeric comparisons: both sides must be numbers (`111 > 100`), else the condition fails.",
    "", "", "",
    "`value` is a comma separated list (`admin, owner`).",
    "`value` is a regular expression (RE2 syntax: no look-around or back-references; `\\d`, `\\w` and `\\s` "
    "match ASCII only).",
    "", ""};
constexpr reader::EnumSpec describe_enum(reader::tag<MockPredicateOp>) {
  return {"MockPredicateOp", kMockPredicateOpNames, "", kMockPredicateOpDocs};
}

//! How the conditions of a rule combine.
enum class MockMatchMode : std::uint8_t { All, Any };
inline constexpr std::array<std::string_view, 2> kMockMatchModeNames{"all", "any"};
inline constexpr std::array<std::string_view, 2> kMockMatchModeDocs{"Every condition must pass.",
                                                                    "At least one condition must pass."};
constexpr reader::EnumSpec describe_enum(reader::tag<MockMatchMode>) {
  return {"MockMatchMode", kMockMatchModeNames, "How the conditions of a rule combine.", kMockMatchModeDocs};
}

//! Where a route came from; a later import from the same source replaces the routes it made.
enum class MockRouteOrigin : std::uint8_t { Manual, Collection, Openapi };
inline constexpr std::array<std::string_view, 3> kMockRouteOriginNames{"manual", "collection", "openapi"};
constexpr reader::EnumSpec describe_enum(reader::tag<MockRouteOrigin>) {
  return {"MockRouteOrigin", kMockRouteOriginNames, "Where a route came from."};
}

//! One condition of a rule: `<target> <key> <op> <value>`. `value` is always text, also
//! for numbers, regular expressions and comma-separated lists.
struct MockPredicate {
  MockPredicateTarget target = MockPredicateTarget::Path;
  std::string key;
  MockPredicateOp op = MockPredicateOp::Equals;
  std::string value;
  bool operator==(const MockPredicate&) const = default;
};

struct MockRule {
  std::string id;
  std::string name;
  bool enabled = true;
  MockMatchMode mode = MockMatchMode::All;
  std::vector<MockPredicate> conditions;
  std::string response_id;
  bool operator==(const MockRule&) const = default;
};

struct MockResponse {
  std::string id;
  std::string name;
  std::uint16_t status = 200;
  std::vector<KeyValueRow> headers;  //!< values are templates; only enabled rows with a key are sent
  std::string body;                  //!< a template
  std::uint32_t delay_ms = 0;
  bool operator==(const MockResponse&) const = default;
};

struct MockRoute {
  std::string id;
  std::string name;
  bool enabled = true;
  std::string method;  //!< as stored: a server's routes hold it trimmed and upper-cased, "ANY" for every method
  std::string path;    //!< the path template (core/mock/routes/route_path.h)
  std::vector<MockResponse> responses;
  std::vector<MockRule> rules;
  std::string default_response_id;
  std::string script;
  MockRouteOrigin origin = MockRouteOrigin::Manual;
  std::string origin_label;
  std::optional<std::string> origin_id;
  //! Read, then replaced: a server stores 0 and lists its live count for the route's id.
  std::uint32_t hits = 0;
  bool operator==(const MockRoute&) const = default;
};

CORV_DECLARE_RECORD(MockPredicate);
CORV_DECLARE_RECORD(MockRule);
CORV_DECLARE_RECORD(MockResponse);
CORV_DECLARE_RECORD(MockRoute);

//! What a new, empty route looks like: enabled, GET "/", one response (status 200, no
//! headers, empty body, no delay), no rules, origin manual, every text empty.
MockRoute new_default_mock_route();

// ---- readers: strict, the first failure ends the read (SerializationError, bare message) ----

//! A route from a command argument's value (`route`, and each element of `routes`).
Result<MockRoute> value_to_mock_route(const reader::Value& v);
//! A route from a buffered document that may hold a key twice (the wizard's `blank` source).
Result<MockRoute> content_to_mock_route(const reader::Value& v);
CORV_DEFINE_READERS(MockResponse, mock_response)
CORV_DEFINE_READERS(MockRule, mock_rule)
CORV_DEFINE_READERS(MockPredicate, mock_predicate)

// ---- writers ----

//! Appends the route as one compact JSON object.
void json_write_mock_route(reader::JsonWriter& w, const MockRoute& route);
//! Appends the routes as one JSON array ("[]" when there are none).
void json_write_mock_routes(reader::JsonWriter& w, std::span<const MockRoute> routes);

}  // namespace corvanite
