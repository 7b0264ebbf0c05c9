// Route compilation: path templates and the patterns they become, the route's checks with
// their messages in the order they are tested, and what a compiled rule and condition hold.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "core/mock/routes/compiled_route.h"
#include "core/mock/routes/route_path.h"

namespace corvanite {
namespace {

// new_default_mock_route supplies a route that already has a response. Its first response gets the
// fixed id rs-a, which is also the default response_id of rule_with, so a rule made without an id
// finds its response.
MockRoute route_with(std::string method, std::string path) {
  MockRoute route = new_default_mock_route();
  route.method = std::move(method);
  route.path = std::move(path);
  route.responses[0].id = "rs-a";
  return route;
}

MockRule rule_with(std::string name, std::vector<MockPredicate> conditions, std::string response_id = "rs-a") {
  MockRule rule;
  rule.name = std::move(name);
  rule.conditions = std::move(conditions);
  rule.response_id = std::move(response_id);
  return rule;
}

MockPredicate condition(MockPredicateTarget target, std::string key, MockPredicateOp op, std::string value = "") {
  return {target, std::move(key), op, std::move(value)};
}

// Gives one string for both outcomes, so a route that compiles by mistake shows up as "compiled"
// where a message was expected. The error's kind is checked on the way without ending the test.
std::string compile_error(const MockRoute& route) {
  auto compiled = compile_mock_route(route);
  if (compiled) return "compiled";
  EXPECT_EQ(compiled.error().kind, CoreErrorKind::InvalidConfig) << compiled.error().message;
  return compiled.error().message;
}

TEST(MockRouteCompile, TemplatesBecomeTheirPatterns) {
  struct Case {
    std::string path;
    std::string pattern;
    // In the order of the path, with repeats kept: the name at index 0 belongs to group p0, the
    // next to p1. Numbered groups let /:id/:id compile, since RE2 refuses two groups of one name.
    std::vector<std::string> variables;
    // Segments of plain text. One that mixes text and variables, like {cat}-{id}.html, is counted
    // neither here nor in wildcard, so that path has 1 literal, for shop.
    std::uint32_t literal;
    std::uint32_t wildcard;
    bool catch_all;
  };
  const Case cases[] = {
      {"/", "^//?$", {}, 0, 0, false},
      {"", "^//?$", {}, 0, 0, false},
      {"?x", "^//?$", {}, 0, 0, false},
      {"/users/:id", "^/users/(?P<p0>[^/]+)/?$", {"id"}, 1, 0, false},
      {"orders/?limit=5", "^/orders/?$", {}, 1, 0, false},
      {"/files/**", "^/files(?:/.*)?/?$", {}, 1, 0, true},
      {"/**", "^(?:/.*)?/?$", {}, 0, 0, true},
      {"/a/*/c", "^/a/[^/]+/c/?$", {}, 2, 1, false},
      {"/shop/{cat}-{id}.html", R"(^/shop/(?P<p0>[^/]+?)\-(?P<p1>[^/]+?)\.html/?$)", {"cat", "id"}, 1, 0, false},
      {"/a.b//c/", R"(^/a\.b/c/?$)", {}, 2, 0, false},
      // Beyond the table: names, literal look-alikes and escaping.
      {"/x/:", "^/x/(?P<p0>[^/]+)/?$", {"param"}, 1, 0, false},
      {"/x/{}", "^/x/(?P<p0>[^/]+?)/?$", {"param"}, 1, 0, false},
      {"/:id/:id", "^/(?P<p0>[^/]+)/(?P<p1>[^/]+)/?$", {"id", "id"}, 0, 0, false},
      {"/p/{user id}", "^/p/(?P<p0>[^/]+?)/?$", {"userid"}, 1, 0, false},
      {"/f/:id.json", "^/f/(?P<p0>[^/]+)/?$", {"idjson"}, 1, 0, false},
      {"/f/:{x}", "^/f/(?P<p0>[^/]+)/?$", {"x"}, 1, 0, false},
      {"/files/{name}.json", R"(^/files/(?P<p0>[^/]+?)\.json/?$)", {"name"}, 1, 0, false},
      {"/a*/***/a:b", R"(^/a\*/\*\*\*/a:b/?$)", {}, 3, 0, false},
      {"/q/a&b~c#d", R"(^/q/a\&b\~c/?$)", {}, 2, 0, false},
      {"/r/a+b(c)|[d]^$", R"(^/r/a\+b\(c\)\|\[d\]\^\$/?$)", {}, 2, 0, false},
      {"/caf\xC3\xA9/:\xC3\xB1""ame_1-2", "^/caf\xC3\xA9/(?P<p0>[^/]+)/?$", {"\xC3\xB1""ame_1-2"}, 1, 0, false},
      {"  /trimmed/  ", "^/trimmed/?$", {}, 1, 0, false},
      {"/x/#frag", "^/x/?$", {}, 1, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto pattern = mock_path_pattern(c.path);
    ASSERT_TRUE(pattern) << pattern.error().message;
    EXPECT_EQ(pattern->text, c.pattern);
    auto compiled = compile_mock_route(route_with("GET", c.path));
    ASSERT_TRUE(compiled) << compiled.error().message;
    const CompiledMockRoute& route = **compiled;
    EXPECT_EQ(route.path_pattern->pattern(), c.pattern);
    EXPECT_EQ(route.variable_names, c.variables);
    EXPECT_EQ(route.literal_segments, c.literal);
    EXPECT_EQ(route.wildcard_segments, c.wildcard);
    EXPECT_EQ(route.catch_all, c.catch_all);
    EXPECT_EQ(route.route.path, c.path);  // the route is kept as passed in
  }
}

TEST(MockRouteCompile, NormalizedPathsAndVariableNames) {
  // Blanks around the path are trimmed, the text from the first ? or # is dropped, a leading slash
  // is added and trailing ones are removed: /a?b/c becomes /a. A doubled slash inside stays here;
  // the pattern drops the empty segment, so /a.b//c/ compiles to the segments a.b and c.
  const std::pair<std::string, std::string> paths[] = {
      {"", "/"},          {"/", "/"},        {"///", "/"},     {"users", "/users"}, {" /a/ ", "/a"},
      {"/a//b", "/a//b"}, {"/a?b/c", "/a"},  {"a#b", "/a"},    {"?", "/"},
      {"\xE2\x80\x83/x\xE2\x80\x83", "/x"},  // an em space on both sides
  };
  for (const auto& [path, normalized] : paths) EXPECT_EQ(normalize_route_path(path), normalized) << path;
  // Letters and digits beyond ASCII are kept too, as are - and _; blanks, punctuation and invalid
  // bytes are left out. When nothing remains, the name is param.
  const std::pair<std::string, std::string> names[] = {
      {"id", "id"},        {"user id", "userid"}, {"", "param"},      {"!@#", "param"}, {"a-b_c", "a-b_c"},
      {"x.json", "xjson"}, {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}, {"\xD9\xA3", "\xD9\xA3"},  // Arabic-Indic three
      {"\xE2\x85\xA0", "\xE2\x85\xA0"},                                                         // Roman numeral one
      {"\xFF""a", "a"},
  };
  for (const auto& [written, name] : names) EXPECT_EQ(path_variable_name(written), name) << written;
}

TEST(MockRouteCompile, EveryProblemHasItsMessageInTheOrderTested) {
  struct Case {
    std::string what;
    MockRoute route;
    std::string message;
  };
  auto with_rules = [](MockRoute route, std::vector<MockRule> rules) {
    route.rules = std::move(rules);
    return route;
  };
  auto without_responses = [](MockRoute route) {
    route.responses.clear();
    return route;
  };
  using T = MockPredicateTarget;
  using Op = MockPredicateOp;
  //! A route on `path` whose one rule has the one condition.
  auto checking = [&](std::string path, MockPredicate only, std::string rule_name = "") {
    return with_rules(route_with("GET", std::move(path)), {rule_with(std::move(rule_name), {std::move(only)})});
  };
  // A condition that compiles, so a case using it fails for the fault it is about and not for this
  // one.
  const MockPredicate fine = condition(T::Header, "x-a", Op::Equals, "1");
  MockRule disabled_without_response = rule_with("", {fine}, "rs-gone");
  disabled_without_response.enabled = false;
  const Case cases[] = {
      {"unknown method", route_with("FETCH", "/x"), "'FETCH' is not a supported method"},
      {"method as stored", route_with(" fetch ", "/x"), "' fetch ' is not a supported method"},
      {"blank method", route_with("  ", "/x"), "'  ' is not a supported method"},
      {"no TRACE", route_with("TRACE", "/x"), "'TRACE' is not a supported method"},
      {"method before path", route_with("FETCH", "/a/**/b"), "'FETCH' is not a supported method"},
      {"catch-all not last", route_with("GET", "/a/**/b"), "'/a/**/b': '**' can only be the last segment"},
      {"unclosed brace", route_with("GET", "/a/{id"), "'/a/{id': '{' without a closing '}'"},
      {"segments left to right", route_with("GET", "/a/**/{b"), "'/a/**/{b': '**' can only be the last segment"},
      {"path as stored", route_with("GET", " a/{b/c "), "' a/{b/c ': '{' without a closing '}'"},
      {"no response", without_responses(route_with("get", "x")), "get x has no response"},
      {"path before responses", without_responses(route_with("GET", "/{x")), "'/{x': '{' without a closing '}'"},
      {"rule's response gone", with_rules(route_with("GET", "/x"), {rule_with("", {fine}, "rs-gone")}),
       "Rule 1 sends a response that does not exist any more; pick one of the route's responses"},
      {"disabled rule still checked", with_rules(route_with("GET", "/x"), {disabled_without_response}),
       "Rule 1 sends a response that does not exist any more; pick one of the route's responses"},
      {"response id compared exactly", with_rules(route_with("GET", "/x"), {rule_with("", {fine}, " rs-a")}),
       "Rule 1 sends a response that does not exist any more; pick one of the route's responses"},
      {"no condition, named", with_rules(route_with("GET", "/x"), {rule_with("  vip ", {})}),
       "Rule 'vip' has no condition; add one or delete the rule"},
      {"response before conditions", with_rules(route_with("GET", "/x"), {rule_with("", {}, "rs-gone")}),
       "Rule 1 sends a response that does not exist any more; pick one of the route's responses"},
      {"third rule unnamed",
       with_rules(route_with("GET", "/x"),
                  {rule_with("a", {fine}), rule_with("b", {fine}),
                   rule_with("", {condition(T::Query, " ", Op::Equals)})}),
       "Rule 3: a condition needs a name (which field, header, query or path variable)"},
      {"no such variable", checking("/p/{user id}", condition(T::Path, "user id", Op::Exists)),
       "Rule 1: the path has no variable 'user id' (it has userid)"},
      {"no variables at all", checking("/p", condition(T::Path, " id ", Op::Exists)),
       "Rule 1: the path has no variable 'id' (the path has none)"},
      {"names repeated in the detail", checking("/:id/:id/{Name}", condition(T::Path, "name", Op::Exists)),
       "Rule 1: the path has no variable 'name' (it has id, id, Name)"},
      {"bad regex", checking("/x", condition(T::Body, "", Op::Regex, "("), "re"),
       "Rule 're': '(' is not a valid regex: missing ): ("},
      {"no look-around", checking("/x", condition(T::Body, "", Op::Regex, "a(?=b)")),
       "Rule 1: 'a(?=b)' is not a valid regex: invalid perl operator: (?="},
      {"no number", checking("/x", condition(T::Json, " age ", Op::GreaterThan, "ten")),
       "Rule 1: 'age is greater than' needs a number, not 'ten'"},
      {"operator words", checking("/x", condition(T::Query, "n", Op::GreaterOrEqual, " ")),
       "Rule 1: 'n is at least' needs a number, not ' '"},
      {"operator words", checking("/x", condition(T::Query, "n", Op::LessThan, "1,5")),
       "Rule 1: 'n is less than' needs a number, not '1,5'"},
      {"operator words", checking("/x", condition(T::Query, "n", Op::LessOrEqual, "0x10")),
       "Rule 1: 'n is at most' needs a number, not '0x10'"},
      {"conditions in order",
       with_rules(route_with("GET", "/x"), {rule_with("", {fine, condition(T::Query, "n", Op::LessThan, "x"),
                                                            condition(T::Header, "", Op::Exists)})}),
       "Rule 1: 'n is less than' needs a number, not 'x'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Messages are compared whole. The method, the path and the compared value appear as stored, a
    // condition's key trimmed. The text after "is not a valid regex" is RE2's own, so a change of
    // its wording breaks these cases.
    EXPECT_EQ(compile_error(c.route), c.message);
  }
}

TEST(MockRouteCompile, APatternTooLargeForTheEngineIsRefused) {
  // Wildcards: a literal start of a pattern is matched apart from its program and costs
  // the program nothing.
  std::string path;
  // Makes 50000 segments, each of which becomes [^/]+ in the pattern, more than RE2 accepts within
  // its memory limit for a compiled program.
  for (int i = 0; i < 50000; ++i) path += "/*";
  const std::string message = compile_error(route_with("GET", path));
  // substr(path.size()) below throws when the message is shorter than the path, so the length is
  // asserted first.
  ASSERT_GT(message.size(), path.size());
  EXPECT_TRUE(message.starts_with("'" + path + "' is not a valid path: ")) << message.substr(0, 80);
  EXPECT_TRUE(message.ends_with("pattern too large - compile failed")) << message.substr(path.size());
}

TEST(MockRouteCompile, MethodsAreCheckedTrimmedAndInAnyCase) {
  for (std::string method :
       {"*", "ANY", "any", " get ", "Put", "POST", "head", "PATCH", "delete", "OPTIONS", "\tGET\n"}) {
    EXPECT_EQ(compile_error(route_with(method, "/x")), "compiled") << method;
  }
  // Calls the check itself, without a route. A blank inside, as in G ET, is not trimmed away, and
  // ** is not taken for *.
  for (std::string method : {"", "TRACE", "CONNECT", "GETS", "G ET", "**"}) {
    EXPECT_FALSE(is_supported_mock_method(method)) << method;
  }
}

TEST(MockRouteCompile, RulesAreCompiledInOrderAndDisabledOnesLeftOut) {
  using T = MockPredicateTarget;
  using Op = MockPredicateOp;
  // The :id in the path is needed by the Path condition below; without it the route would not
  // compile.
  MockRoute route = route_with("GET", "/users/:id");
  MockResponse second;
  second.id = "rs-b";
  second.status = 404;
  route.responses.push_back(second);
  route.default_response_id = "rs-b";
  MockRule disabled = rule_with("off", {condition(T::Header, "x", Op::Exists)}, "rs-a");
  disabled.enabled = false;
  MockRule any = rule_with(
      "", {condition(T::Path, "id", Op::OneOf, " a, ,b ,"), condition(T::Body, "", Op::Regex, "^4\\d\\d$")}, "rs-b");
  any.mode = MockMatchMode::Any;
  // Three rules at indexes 0, 1 and 2 give two compiled ones, with rule_index 1 and 2, so each can
  // be traced back to its row in the route.
  route.rules = {disabled, any, rule_with("n", {condition(T::Query, "n", Op::LessThan, " 10 "),
                                                condition(T::Query, "n", Op::GreaterThan, "1e3"),
                                                condition(T::Query, "n", Op::Equals, " x ")})};
  auto compiled = compile_mock_route(route);
  ASSERT_TRUE(compiled) << compiled.error().message;
  const CompiledMockRoute& c = **compiled;
  ASSERT_EQ(c.rules.size(), 2u);
  EXPECT_EQ(c.rules[0].rule_index, 1u);  // the disabled first rule still counts
  EXPECT_EQ(c.rules[0].response_index, 1u);
  EXPECT_EQ(c.rules[0].mode, MockMatchMode::Any);
  // The text " a, ,b ," is split at its commas into four pieces; each is trimmed and the two left
  // empty are dropped.
  EXPECT_EQ(c.rules[0].conditions[0].choices, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(c.rules[0].conditions[0].number, std::nullopt);
  EXPECT_EQ(c.rules[0].conditions[0].value, " a, ,b ,");  // as written
  ASSERT_NE(c.rules[0].conditions[1].pattern, nullptr);
  EXPECT_EQ(c.rules[0].conditions[1].pattern->pattern(), "^4\\d\\d$");
  EXPECT_EQ(c.rules[1].rule_index, 2u);
  EXPECT_EQ(c.rules[1].response_index, 0u);
  // The value is trimmed and turned into a number while compiling: " 10 " gives 10.0 and 1e3 gives
  // 1000.0.
  EXPECT_EQ(c.rules[1].conditions[0].number, 10.0);
  EXPECT_EQ(c.rules[1].conditions[1].number, 1000.0);
  // This Equals condition keeps just its text: no number, no choices and no pattern.
  EXPECT_EQ(c.rules[1].conditions[2].number, std::nullopt);
  EXPECT_TRUE(c.rules[1].conditions[2].choices.empty());
  EXPECT_EQ(c.rules[1].conditions[2].pattern, nullptr);
  EXPECT_EQ(c.default_response, 1u);
  // The compiled route carries the whole source route, the disabled rule included, which is what
  // the rule and response indexes refer to.
  EXPECT_EQ(c.route, route);
}

TEST(MockRouteCompile, TheDefaultResponseFallsBackToTheFirst) {
  MockRoute route = route_with("GET", "/x");
  route.responses.push_back(MockResponse{"rs-b", "", 201, {}, "", 0});
  // An empty, unknown or inexactly written id falls back to index 0 without an error: "rs-b " with
  // its trailing blank does not find rs-b. This differs from a rule, whose missing response stops
  // the compile.
  const std::pair<std::string, std::size_t> cases[] = {{"", 0}, {"rs-b", 1}, {"rs-a", 0}, {"nope", 0}, {"rs-b ", 0}};
  for (const auto& [id, index] : cases) {
    route.default_response_id = id;
    EXPECT_EQ((*compile_mock_route(route))->default_response, index) << id;
  }
}

TEST(MockRouteCompile, ConditionsOfEveryKindCompileOnTheirOwn) {
  using T = MockPredicateTarget;
  using Op = MockPredicateOp;
  // compile_mock_condition gets the path's variable names from its caller, so no route is needed
  // here.
  const std::vector<std::string> variables{"id"};
  struct Case {
    MockPredicate condition;
    bool compiles;
  };
  // The Body target needs no key; Header and Json refuse one that is blank after trimming. A Path
  // key is trimmed but must match a variable's case, so ID fails. Numbers follow a float's syntax:
  // inf, -NaN, .5 and 5. pass, while a lone point or 1e without its exponent does not. RE2 has no
  // backreferences, so (a)\1 is refused, and an empty OneOf list is accepted.
  const Case cases[] = {
      {condition(T::Body, "", Op::Contains, "x"), true},        {condition(T::Body, " ", Op::Exists), true},
      {condition(T::Header, "", Op::Exists), false},             {condition(T::Json, "\t", Op::Missing), false},
      {condition(T::State, "cart", Op::Equals, "1"), true},      {condition(T::Path, "id", Op::Equals, "7"), true},
      {condition(T::Path, " id ", Op::Equals, "7"), true},       {condition(T::Path, "ID", Op::Equals, "7"), false},
      {condition(T::Query, "n", Op::GreaterThan, "inf"), true},  {condition(T::Query, "n", Op::LessThan, "-NaN"), true},
      {condition(T::Query, "n", Op::LessThan, ".5"), true},      {condition(T::Query, "n", Op::LessThan, "5."), true},
      {condition(T::Query, "n", Op::LessThan, "."), false},      {condition(T::Query, "n", Op::LessThan, "1e"), false},
      {condition(T::Query, "n", Op::Regex, "(?i)^abc"), true},   {condition(T::Query, "n", Op::Regex, "(a)\\1"), false},
      {condition(T::Query, "n", Op::Equals, "anything"), true},  {condition(T::Query, "n", Op::OneOf, ""), true},
  };
  for (const auto& c : cases) {
    auto compiled = compile_mock_condition(c.condition, "Rule 1", variables);
    EXPECT_EQ(compiled.has_value(), c.compiles) << c.condition.key << " " << c.condition.value;
  }
}

}  // namespace
}  // namespace corvanite
