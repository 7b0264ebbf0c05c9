// What the request handler asks of compiled routes: whether a route takes a request's
// method and path (with its decoded variables), whether a condition holds, which response
// the request asks for by header or by name, and the labels of status codes.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/http/status_reason.h"
#include "core/mock/routes/compiled_route.h"
#include "core/mock/routes/condition_match.h"
#include "core/mock/routes/response_choice.h"
#include "core/mock/routes/route_match.h"

namespace corvanite {
namespace {

using T = MockPredicateTarget;
using Op = MockPredicateOp;
using RequestJson = nlohmann::ordered_json;

// Everything but the method and path comes from the default route, so a test's outcome rests on
// these two alone.
std::shared_ptr<const CompiledMockRoute> compiled_route(std::string method, std::string path) {
  MockRoute route = new_default_mock_route();
  route.method = std::move(method);
  route.path = std::move(path);
  auto compiled = compile_mock_route(route);
  EXPECT_TRUE(compiled) << compiled.error().message;
  return *compiled;
}

// The relation is one-sided: a GET route also takes HEAD, but a HEAD route does not take GET. Case
// and surrounding blanks are ignored on the route's side, and case on the request's side.
TEST(MockRouteMatch, MethodsAcceptedByRouteMethod) {
  struct Case {
    std::string route, request;
    bool accepted;
  };
  const Case cases[] = {
      {"ANY", "DELETE", true},  {"any", "DELETE", true},   {"Any", "DELETE", true},  {"*", "DELETE", true},
      {" * ", "PATCH", true},   {"get", "GET", true},      {"get", "HEAD", true},    {"GET", "head", true},
      {"HEAD", "GET", false},   {"POST", "GET", false},    {"post", "POST", true},   {"GET", "POST", false},
      {" PUT ", "put", true},   {"OPTIONS", "HEAD", false}, {"GET", "GETS", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mock_method_accepts(c.route, c.request), c.accepted) << c.route << " / " << c.request;
    const auto route = compiled_route(c.route, "/x");
    // The same row is asked again through a compiled route whose path surely fits, so compiling
    // may not change what the method accepts.
    EXPECT_EQ(match_mock_route(*route, c.request, "/x").has_value(), c.accepted) << c.route << " / " << c.request;
  }
}

TEST(MockRouteMatch, PathsAndTheirDecodedVariables) {
  struct Case {
    std::string template_path, path;
    std::optional<MockPathParameters> expected;
  };
  const Case cases[] = {
      {"/users/:id", "/users/42", MockPathParameters{{"id", "42"}}},
      {"/users/:id", "/users/42/", MockPathParameters{{"id", "42"}}},
      {"/users/:id", "/users/42/x", std::nullopt},
      {"/users/:id", "/Users/42", std::nullopt},
      {"/users/:id", "/users", std::nullopt},
      {"/users/:id", "/users/a%20b", MockPathParameters{{"id", "a b"}}},
      {"/users/:id", "/users/%FF", MockPathParameters{{"id", "\xEF\xBF\xBD"}}},
      {"/users/:id", "/users/a+b", MockPathParameters{{"id", "a+b"}}},
      {"/users/:id", "/users/%2F", MockPathParameters{{"id", "/"}}},
      {"/users/:id", "/users/100%", MockPathParameters{{"id", "100%"}}},
      {"/files/**", "/files", MockPathParameters{}},
      {"/files/**", "/files/", MockPathParameters{}},
      {"/files/**", "/files/a/b", MockPathParameters{}},
      {"/files/**", "/filesx", std::nullopt},
      {"/a%20b", "/a%20b", MockPathParameters{}},  // literals compare undecoded
      {"/a%20b", "/a b", std::nullopt},
      {"/", "/", MockPathParameters{}},
      {"/", "//", MockPathParameters{}},
      {"/", "", MockPathParameters{}},
      {"/:a/{b}.{c}", "/1/x.y.z", MockPathParameters{{"a", "1"}, {"b", "x"}, {"c", "y.z"}}},
      {"/:id/:id", "/1/2", MockPathParameters{{"id", "1"}, {"id", "2"}}},
  };
  // Splitting comes before decoding: "%2F" stays within one segment and yields "/". A byte that is
  // not UTF-8 becomes U+FFFD, an incomplete escape as in "100%" stays as written, and "+" is not
  // turned into a blank. In "{b}.{c}" the first dot divides, so "x.y.z" gives "x" and "y.z".
  for (const auto& c : cases) {
    const auto route = compiled_route("GET", c.template_path);
    EXPECT_EQ(match_mock_route(*route, "GET", c.path), c.expected) << c.template_path << " on " << c.path;
  }
  // More variables than the stack keeps.
  std::string many = "";
  std::string path = "";
  MockPathParameters expected;
  // Builds "/:v0/:v1…" against "/0/1…" up to 39. Each value equals the number in its variable's
  // name, so a lost or shifted variable would show in the comparison.
  for (int i = 0; i < 40; ++i) {
    many += "/:v" + std::to_string(i);
    path += "/" + std::to_string(i);
    expected.emplace_back("v" + std::to_string(i), std::to_string(i));
  }
  EXPECT_EQ(match_mock_route(*compiled_route("GET", many), "GET", path), expected);
}

TEST(MockRouteMatch, TheMostSpecificOfTwoMatchingRoutesIsPreferred) {
  struct Case {
    std::string candidate, held;  //!< templates that both take the path
    std::string path;
    bool beats;
  };
  const Case cases[] = {
      {"/users/me", "/users/:id", "/users/me", true},        // more literal segments
      {"/users/:id", "/users/me", "/users/me", false},
      {"/users/*", "/users/**", "/users/me", true},          // no catch-all over a catch-all
      {"/**", "/*", "/users", false},
      {"/users/{id}", "/users/*", "/users/me", true},        // fewer wildcards
      {"/users/*", "/users/:id", "/users/me", false},
      {"/users/{id}.json", "/users/:id", "/users/me.json", false},  // a tie: neither segment is literal
      {"/:a", "/:a/**", "/x", true},
      {"/a/:b", "/a/:c", "/a/x", false},                     // a full tie keeps the earlier one
      {"/a/{b}-{c}", "/a/:b", "/a/x-y", false},              // more variables
      {"/a/:b", "/a/{b}-{c}", "/a/x-y", true},
  };
  for (const auto& c : cases) {
    const auto candidate = compiled_route("GET", c.candidate);
    const auto held = compiled_route("GET", c.held);
    // Specificity only matters between routes that both take the path, so a row whose templates do
    // not both match stops the test instead of comparing something meaningless.
    ASSERT_TRUE(match_mock_route(*candidate, "GET", c.path) && match_mock_route(*held, "GET", c.path))
        << c.candidate << " and " << c.held << " on " << c.path;
    // The question is whether the candidate displaces the held route. False therefore covers both
    // a loss and a tie, and a tie gives false in either direction.
    EXPECT_EQ(mock_route_beats(*candidate, *held), c.beats) << c.candidate << " over " << c.held;
  }
}

//! A request for the condition tables: its parts live in the fixture.
struct ConditionRequest {
  // "page" appears twice with different values, so a lookup that took the last row would read "3"
  // instead of "2". "empty" is a row that exists with an empty value.
  std::vector<KeyValueRow> query{{"", "page", "2", "", true}, {"", "page", "3", "", true}, {"", "empty", "", "", true},
                                 {"", "n", " 111 ", "", true}, {"", "word", "abc", "", true}};
  // "X-Code" is doubled for the same reason, with 404 first. The blanks around some values let the
  // tests tell operators that trim from those that do not.
  std::vector<KeyValueRow> headers{{"", "Content-Type", "application/json", "", true},
                                   {"", "X-Code", "404", "", true},
                                   {"", "X-Code", "500", "", true},
                                   {"", "X-Long", "1404", "", true},
                                   {"", "X-Role", " c ", "", true},
                                   {"", "X-Pair", "a, b", "", true},
                                   {"", "X-Blank", "", "", true},
                                   {"", "X-Spaced", " abc ", "", true}};
  std::string body = R"({"items":[{"id":7}],"user":{"role":"admin","age":41.5,"tags":null}})";
  // Members are initialised in declaration order, so the body has to stay declared above this
  // line. A test that assigns a new body later does not change the parsed JSON.
  RequestJson json = RequestJson::parse(body);
  MockPathParameters parameters{{"id", "7"}, {"name", ""}};
  // Both the null under "gone" and the text "null" under "word" read as missing from the state,
  // whereas a null in the request's JSON is a value with the text "null".
  RequestJson state = RequestJson::parse(R"({"cart":{"items":[{"sku":"A"}]},"gone":null,"word":"null","n":3})");

  // The body view and the JSON pointer refer to this fixture, so it must outlive the returned
  // view. The flags give an empty body or a null JSON pointer independently of each other, which
  // lets a test take away one source at a time.
  MockRequestView view(bool with_json = true, bool with_body = true) const {
    return {"POST", "/x", query, headers, with_body ? std::string_view(body) : std::string_view(),
            with_json ? &json : nullptr};
  }
};

// Compiles one condition and evaluates it at once, so a table row covers both steps. The defaults
// present a complete request; the last three flags remove the JSON, the body and the state.
bool holds(const ConditionRequest& request, T target, std::string key, Op op, std::string value = "",
           bool with_json = true, bool with_body = true, bool with_state = true) {
  // These are the names the fixture's path parameters carry; the two lists have to be kept in
  // step.
  const std::vector<std::string> variables{"id", "name"};
  auto compiled = compile_mock_condition({target, std::move(key), op, std::move(value)}, "Rule 1", variables);
  EXPECT_TRUE(compiled) << compiled.error().message;
  // A null state pointer stands for having no state at all, which differs from a state that lacks
  // the key, though both make the value missing.
  return mock_condition_matches(*compiled, request.view(with_json, with_body), request.parameters,
                                with_state ? &request.state : nullptr);
}

// Header names ignore case while query keys and JSON member names do not. In a dot path, "+0" is a
// valid index, but a lone "+", a negative index, one past the end or one too large to hold gives a
// missing value, not an error. Empty pieces are skipped, so ".user..role." reads "user.role".
TEST(MockConditionMatch, ValuesAreFetchedFromEachTarget) {
  const ConditionRequest request;
  struct Case {
    std::string what;
    T target;
    std::string key;
    Op op;
    std::string value;
    bool expected;
  };
  const Case cases[] = {
      {"path variable", T::Path, "id", Op::Equals, "7", true},
      {"path variable, empty value is present", T::Path, "name", Op::Exists, "", true},
      {"query: the first row", T::Query, "page", Op::Equals, "2", true},
      {"query keys compare exactly", T::Query, "Page", Op::Exists, "", false},
      {"query key trimmed", T::Query, " page ", Op::Equals, "2", true},
      {"query empty value is present", T::Query, "empty", Op::Exists, "", true},
      {"header any case", T::Header, "content-type", Op::Contains, "json", true},
      {"header: the first row", T::Header, "x-code", Op::Equals, "404", true},
      {"header absent", T::Header, "x-none", Op::Missing, "", true},
      {"json dot path", T::Json, "items.0.id", Op::Equals, "7", true},
      {"json numbers compare", T::Json, "items.0.id", Op::GreaterThan, "5", true},
      {"json plus index", T::Json, "items.+0.id", Op::Equals, "7", true},
      {"json index past the end", T::Json, "items.1.id", Op::Exists, "", false},
      {"json negative index", T::Json, "items.-1.id", Op::Exists, "", false},
      {"json index overflow", T::Json, "items.99999999999999999999999.id", Op::Exists, "", false},
      {"json lone plus", T::Json, "items.+.id", Op::Exists, "", false},
      {"json whole array", T::Json, "items", Op::Equals, R"([{"id":7}])", true},
      {"json empty pieces skipped", T::Json, ".user..role.", Op::Equals, "admin", true},
      {"json float as written", T::Json, "user.age", Op::Equals, "41.5", true},
      {"json null is a value", T::Json, "user.tags", Op::Equals, "null", true},
      {"json into a string", T::Json, "user.role.x", Op::Missing, "", true},
      {"json member names exact", T::Json, "User.role", Op::Missing, "", true},
      {"body contains", T::Body, "", Op::Contains, "\"role\":\"admin\"", true},
      {"body key ignored", T::Body, "whatever", Op::Regex, "^\\{", true},
      {"state dot path", T::State, "cart.items.0.sku", Op::Equals, "A", true},
      {"state null is missing", T::State, "gone", Op::Missing, "", true},
      {"state text null is missing", T::State, "word", Op::Exists, "", false},
      {"state number", T::State, "n", Op::LessOrEqual, "3", true},
      {"state absent key", T::State, "nope", Op::NotEquals, "x", true},
  };
  // The last state row holds because its value is missing: not_equals is true of an absent value
  // whatever it is compared with.
  for (const auto& c : cases) {
    EXPECT_EQ(holds(request, c.target, c.key, c.op, c.value), c.expected) << c.what;
  }
}

// A missing value is not an empty one: equals with "" is false here, although it would hold for a
// value that is present and empty. Only not_equals, not_contains and missing are true.
TEST(MockConditionMatch, MissingValuesAnswerOnlyTheNegativeOperators) {
  const ConditionRequest request;
  struct Case {
    Op op;
    std::string value;
    bool when_missing;
  };
  const Case cases[] = {
      {Op::Equals, "", false},      {Op::NotEquals, "", true},        {Op::Contains, "", false},
      {Op::NotContains, "x", true}, {Op::GreaterThan, "5", false},    {Op::GreaterOrEqual, "5", false},
      {Op::LessThan, "5", false},   {Op::LessOrEqual, "5", false},    {Op::OneOf, "a", false},
      {Op::Regex, ".*", false},     {Op::Exists, "", false},          {Op::Missing, "", true},
  };
  for (const auto& c : cases) {
    // The operator's numeric value indexes the name table, so the names must stay in the order of
    // the enum for the trace to name the right row.
    SCOPED_TRACE(std::string(kMockPredicateOpNames[static_cast<std::size_t>(c.op)]));
    // A JSON condition without a parsed body, a body condition on an empty body, a state
    // condition without state, and an absent header are all missing.
    EXPECT_EQ(holds(request, T::Json, "items", c.op, c.value, false), c.when_missing);
    // The JSON is still supplied here, which shows that a body condition looks at the raw body
    // alone and does not fall back to the parsed form.
    EXPECT_EQ(holds(request, T::Body, "", c.op, c.value, true, false), c.when_missing);
    EXPECT_EQ(holds(request, T::State, "cart", c.op, c.value, true, true, false), c.when_missing);
    EXPECT_EQ(holds(request, T::Header, "x-absent", c.op, c.value), c.when_missing);
  }
}

// Headers serve as the source because their values can carry blanks and be empty. Equals and
// one_of trim; contains and regex see the value as sent.
TEST(MockConditionMatch, OperatorsOnPresentValues) {
  const ConditionRequest request;
  struct Case {
    std::string what;
    std::string header;  //!< the header the condition reads
    Op op;
    std::string value;
    bool expected;
  };
  // Numeric operators are all false when a side is not a number, so for "c" both less and at least
  // fail and neither is the negation of the other. The list "a, b,,c" is split at commas, trimmed
  // and stripped of empty pieces, so an empty value is not in it and neither is the whole text "a,
  // b". A regex is searched for, not matched in full: "4\d\d" finds "404" inside "1404".
  const Case cases[] = {
      {"equals trims both sides", "x-spaced", Op::Equals, "  abc\t", true},
      {"equals counts case", "x-spaced", Op::Equals, "ABC", false},
      {"not_equals trims", "x-spaced", Op::NotEquals, "abc ", false},
      {"contains untrimmed", "x-spaced", Op::Contains, " abc", true},
      {"contains needs the blank", "x-long", Op::Contains, " 140", false},
      {"contains empty", "x-blank", Op::Contains, "", true},
      {"not_contains", "x-long", Op::NotContains, "9", true},
      {"numbers: greater", "x-code", Op::GreaterThan, "403.5", true},
      {"numbers: at least", "x-code", Op::GreaterOrEqual, "404", true},
      {"numbers: less", "x-code", Op::LessThan, "404", false},
      {"numbers: at most", "x-code", Op::LessOrEqual, "4.04e2", true},
      {"not a number: greater", "x-role", Op::GreaterThan, "5", false},
      {"not a number: at least", "x-role", Op::GreaterOrEqual, "5", false},
      {"not a number: less", "x-role", Op::LessThan, "5", false},
      {"not a number: at most", "x-role", Op::LessOrEqual, "5", false},
      {"nan compares false", "x-code", Op::LessThan, "nan", false},
      {"infinity", "x-code", Op::LessThan, "inf", true},
      {"one_of holds for b", "x-code", Op::OneOf, "404, 500", true},
      {"one_of trims the value", "x-role", Op::OneOf, "a, b,,c", true},
      {"one_of not for an empty value", "x-blank", Op::OneOf, "a, b,,c", false},
      {"one_of not for the whole text", "x-pair", Op::OneOf, "a, b,,c", false},
      {"one_of empty list", "x-blank", Op::OneOf, " , ", false},
      {"regex anchored", "x-code", Op::Regex, "^4\\d\\d$", true},
      {"regex anchored, longer value", "x-long", Op::Regex, "^4\\d\\d$", false},
      {"regex unanchored", "x-long", Op::Regex, "4\\d\\d", true},
      {"regex case-sensitive", "content-type", Op::Regex, "JSON", false},
      {"regex with a flag", "content-type", Op::Regex, "(?i)JSON", true},
      {"regex on the untrimmed value", "x-spaced", Op::Regex, "^abc", false},
      {"exists", "x-blank", Op::Exists, "", true},
      {"missing", "x-blank", Op::Missing, "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(holds(request, T::Header, c.header, c.op, c.value), c.expected) << c.what;
}

TEST(MockConditionMatch, TheBodyIsReadAsUtf8UpToItsLimit) {
  ConditionRequest request;
  // The filler takes up exactly the limit, so "TAIL" starts at the first byte a condition no
  // longer sees.
  request.body = std::string(kMockBodyConditionBytes, 'a') + "TAIL";
  EXPECT_FALSE(holds(request, T::Body, "", Op::Contains, "TAIL"));
  // The anchors make this the stronger half: the pattern holds only if the text ends right after
  // the last "a", with nothing of the tail left.
  EXPECT_TRUE(holds(request, T::Body, "", Op::Regex, "^a+$"));
  // 0xC3 opens a two-byte sequence that never comes, so it is read as the replacement character
  // U+FFFD instead of making the condition fail.
  request.body = "caf\xC3";
  EXPECT_TRUE(holds(request, T::Body, "", Op::Equals, "caf\xEF\xBF\xBD"));
}

TEST(MockConditionMatch, DotPathsGiveTextsOrNothing) {
  // The array has six elements, so index 5 is its last and 6 gives nothing. The big number exceeds
  // a signed 64-bit integer but fits an unsigned one, so its digits must come back unchanged and
  // not rounded through a double.
  const RequestJson root =
      RequestJson::parse(R"({"a":{"b":[1,2.5,"x",true,null,{"c":[]}]},"":1,"big":12345678901234567890})");
  // Strings come back without quotes, other values as their JSON text. An empty path or a lone dot
  // means the whole document, not the member with the empty name. Leading zeros are accepted, so
  // "01" is index 1, but a blank in the piece is not.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"", root.dump()}, {".", root.dump()}, {"a.b.0", "1"}, {"a.b.1", "2.5"}, {"a.b.2", "x"},
      {"a.b.3", "true"}, {"a.b.4", "null"},  {"a.b.5", R"({"c":[]})"},        {"a.b.5.c", "[]"},
      {"a.b.6", std::nullopt},                {"a.b.01", "2.5"},               {"a.b. 1", std::nullopt},
      {"big", "12345678901234567890"},        {"a.b.2.0", std::nullopt},
  };
  for (const auto& [path, text] : cases) EXPECT_EQ(mock_dot_path_text(root, path), text) << path;
}

TEST(MockResponseChoice, HeadersPickAResponse) {
  // Positions matter, as the expected choices are indexes into this list. Two responses have
  // status 200, one named and one not, which separates a lookup by code from one by label.
  std::vector<MockResponse> responses{
      {"rs-ok", "Success", 200, {}, "", 0}, {"rs-404", "", 404, {}, "", 0},
      {"rs-500", "Oops", 500, {}, "", 0},   {"rs-200b", "", 200, {}, "", 0},
  };
  // Turns name and value pairs into header rows in the order given, which the case with two name
  // rows depends on.
  auto pick = [&](std::vector<std::pair<std::string, std::string>> rows) {
    std::vector<KeyValueRow> headers;
    for (auto& [name, value] : rows) headers.push_back({"", name, value, "", true});
    return pick_response_by_header(responses, headers);
  };
  using K = MockHeaderChoiceKind;
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<MockHeaderChoice> expected;
  };
  // The id is tried first, then the name, then the code, whatever order the headers come in. An
  // unknown id or a blank name passes on to the next header. "200 ok" picks index 3, not 0,
  // because a label stands only for a response without a name of its own, while code 200 takes the
  // first with that status.
  const Case cases[] = {
      {"by id", {{"x-mock-response-id", "rs-500"}}, MockHeaderChoice{2, K::ByName}},
      {"id trimmed", {{"X-Mock-Response-Id", " rs-500 "}}, MockHeaderChoice{2, K::ByName}},
      {"unknown id, then code", {{"x-mock-response-id", "nope"}, {"x-mock-response-code", "500"}},
       MockHeaderChoice{2, K::ByCode}},
      {"id before name", {{"x-mock-response-name", "success"}, {"x-mock-response-id", "rs-404"}},
       MockHeaderChoice{1, K::ByName}},
      {"by name, any case", {{"X-Mock-Response-Name", "success"}}, MockHeaderChoice{0, K::ByName}},
      {"by status label", {{"x-mock-response-name", "200 ok"}}, MockHeaderChoice{3, K::ByName}},
      {"only the first name row", {{"x-mock-response-name", "a"}, {"x-mock-response-name", "oops"}}, std::nullopt},
      {"blank name passes on", {{"x-mock-response-name", "  "}, {"x-mock-response-code", "404"}},
       MockHeaderChoice{1, K::ByCode}},
      {"code", {{"x-mock-response-code", "404"}}, MockHeaderChoice{1, K::ByCode}},
      {"code with plus", {{"x-mock-response-code", "+404"}}, MockHeaderChoice{1, K::ByCode}},
      {"code with blanks", {{"x-mock-response-code", " 404 "}}, MockHeaderChoice{1, K::ByCode}},
      {"code 4o4", {{"x-mock-response-code", "4o4"}}, std::nullopt},
      {"code -404", {{"x-mock-response-code", "-404"}}, std::nullopt},
      {"code 70000", {{"x-mock-response-code", "70000"}}, std::nullopt},
      {"code 70000 does not wrap to 4464", {{"x-mock-response-code", "69940"}}, std::nullopt},
      {"code without a response", {{"x-mock-response-code", "201"}}, std::nullopt},
      {"the first 200 by code", {{"x-mock-response-code", "200"}}, MockHeaderChoice{0, K::ByCode}},
      {"nothing asked", {{"accept", "*/*"}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pick(c.headers), c.expected) << c.what;
}

TEST(MockResponseChoice, ResponsesAreFoundByNameOrStatusLabel) {
  // Response 0 has both a name and status 404, and response 1 only the status. "not FOUND"
  // therefore finds 0 and "404 not found" finds 1.
  std::vector<MockResponse> responses{
      {"a", "  Not found ", 404, {}, "", 0}, {"b", "", 404, {}, "", 0}, {"c", "", 299, {}, "", 0},
      {"d", "", 203, {}, "", 0},             {"e", "Created", 200, {}, "", 0},
  };
  // Names are compared trimmed and without regard to case. A blank name finds nothing even though
  // three responses have an empty name. "201 Created" fails because the response called "Created"
  // has status 200, and a label follows the status.
  const std::pair<std::string, std::optional<std::size_t>> cases[] = {
      {"not FOUND", 0}, {" Not found", 0}, {"404 not found", 1}, {"299", 2}, {"203 Non Authoritative Information", 3},
      {"203 Non-Authoritative Information", std::nullopt}, {"created", 4}, {"201 Created", std::nullopt},
      {"", std::nullopt}, {"  ", std::nullopt},
  };
  for (const auto& [name, index] : cases) EXPECT_EQ(find_mock_response_by_name(responses, name), index) << name;
}

// A code without a known phrase is labelled with its bare number, also outside the usual range,
// such as 0 or 65535.
TEST(MockResponseChoice, StatusLabelsUseTheOneReasonTable) {
  const std::pair<std::uint16_t, std::string> cases[] = {
      {200, "200 OK"}, {404, "404 Not Found"}, {418, "418 I'm a teapot"}, {203, "203 Non Authoritative Information"},
      {299, "299"},    {99, "99"},             {0, "0"},                  {1000, "1000"},
      {65535, "65535"}, {511, "511 Network Authentication Required"},    {100, "100 Continue"},
  };
  for (const auto& [code, label] : cases) EXPECT_EQ(http_status_label(code), label) << code;
  // Every code with a registered phrase has its label; 62 in all.
  int labelled = 0;
  // Walks the whole three-digit range, so the labels and the phrase table cannot drift apart
  // unnoticed for a code the rows above do not list.
  for (std::uint16_t code = 100; code <= 999; ++code) {
    const std::string_view phrase = canonical_reason(code);
    if (phrase.empty()) {
      EXPECT_EQ(http_status_label(code), std::to_string(code));
      continue;
    }
    ++labelled;
    // The label of 203 is spelled without the hyphen of the standard phrase, so it cannot equal
    // the code plus that phrase. It is still counted, and its exact text is checked in the table
    // above.
    if (code != 203) {
      EXPECT_EQ(http_status_label(code), std::to_string(code) + " " + std::string(phrase));
    }
  }
  // The exact count catches a phrase dropped from the table, which the loop alone would accept as
  // a bare number. Adding a phrase means raising it.
  EXPECT_EQ(labelled, 62);
}

}  // namespace
}  // namespace corvanite
