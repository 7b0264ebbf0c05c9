// The value language of node fields: the rewriting, templates over the flow context,
// bare JSONPaths over the input and expressions, each failure's text; expression results
// against python3-jinja2 and bare-path results against jsonpath-rfc9535.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/runner/flow/flow_expressions.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

using Json = nlohmann::ordered_json;

// Builds a new context on each call from the members of a JSON object, in the shared form the
// evaluator takes.
FlowContext context_of(const Json& object) {
  auto values = std::make_shared<FlowContextValues>();
  for (const auto& [name, value] : object.items()) (*values)[name] = value;
  return values;
}

// Parsed once and shared by the tests. The values of next and chain look like templates on
// purpose: they show that inserted data is not rendered a second time. The token under login
// differs from the one under vars, so a lookup in the wrong place is noticed.
const Json& sample_context() {
  static const Json kContext = Json::parse(R"({
    "login": {"status": 200, "body": {"token": "abc", "items": [{"id": 7}, {"id": 8}, {"id": 9}], "error": null,
              "user": {"name": "Ann", "age": 30}, "next": "{{apiKey}}", "chain": "{{$chain(req.body)}}"}},
    "vars": {"count": 3, "retry": true, "token": "t0k"},
    "count": 3, "flag": false, "name": "Ann", "ratio": 0.5, "empty": ""})");
  return kContext;
}

// The input repeats some names of the context, such as status and items, with other contents, so a
// result tells which of the two was read.
const Json& sample_input() {
  static const Json kInput = Json::parse(
      R"({"status": 200, "ok": true, "id": "i-1", "a": 1, "items": [1, 2], "n": 2.5,
          "body": {"items": [{"id": 1}, {"id": 2}], "error": "", "first name": "Bo"}})");
  return kInput;
}

//! The outcome as one JSON value: {"value": ...} or {"error": text}.
Json outcome(std::string_view text) {
  // Evaluates against the two samples and folds value and error into one JSON object, so that a
  // table row can state either with a single comparison.
  auto value = evaluate_flow_value(text, context_of(sample_context()), sample_input());
  if (!value) return {{"error", value.error()}};
  return {{"value", *value}};
}

struct ValueCase {
  std::string text;
  Json expected;  //!< {"value": ...}, {"error": text} or {"error_prefix": text}
};

// One table for the three forms a field can take. Text with {{...}} is a template and gives text,
// a lone path starting with $ is queried over the input, and anything else is evaluated as an
// expression. Surrounding spaces do not matter, but a field of nothing except spaces is an error.
TEST(FlowValues, TemplatesPathsAndExpressionsAsTheFieldSays) {
  // A path's result depends on its number of matches: none gives null, one gives the value itself,
  // several give an array. So `$.items[0]` is 1, while `$.items[*]` is [1,2], the same as
  // `$.items`, whose single match is the array. In expressions, missing names and members of
  // missing values give null rather than an error; a template reference without a value is an
  // error, and the first one is reported.
  const std::vector<ValueCase> cases{
      {"   ", {{"error", "The expression is empty."}}},
      {"  $.id  ", {{"value", "i-1"}}},
      // Templates: always text, over the flow context alone.
      {"{{login.body.token}}", {{"value", "abc"}}},
      {"{{later.body.token}}", {{"error", "{{later.body.token}} has no value in this flow."}}},
      {"{{ login.body.nope }}", {{"error", "{{login.body.nope}} has no value in this flow."}}},
      {"Bearer {{vars.token}}", {{"value", "Bearer t0k"}}},
      {"{{count}}", {{"value", "3"}}},
      {"{{input.items}}", {{"value", "[1,2]"}}},
      {"{{baseUrl}}", {{"error", "{{baseUrl}} has no value in this flow."}}},
      {"{{a}} and {{b}}", {{"error", "{{a}} has no value in this flow."}}},
      // Response data is inserted as written, never rendered again.
      {"{{login.body.next}}", {{"value", "{{apiKey}}"}}},
      {"{{login.body.chain}}", {{"value", "{{$chain(req.body)}}"}}},
      // Bare JSONPaths over the input.
      {"$.items", {{"value", {1, 2}}}},
      {"$.items[*]", {{"value", {1, 2}}}},
      {"$.items[0]", {{"value", 1}}},
      {"$.missing", {{"value", nullptr}}},
      {"$['body']['first name']", {{"value", "Bo"}}},
      {"$.body.items[*].id", {{"value", {1, 2}}}},
      {"$.items[-1]", {{"value", 2}}},
      // Expressions.
      {"$.a == 1", {{"value", true}}},
      {"$.status === 200 && !$.body.error", {{"value", true}}},
      {"login.status === 200", {{"value", true}}},
      {"login.status !== 200 || vars.retry", {{"value", true}}},
      {"login.body.items.length > 0", {{"value", true}}},
      {"login.body.items.length", {{"value", 3}}},
      {"login.body.missing.deep", {{"value", nullptr}}},
      {"login.body.missing[0].deep", {{"value", nullptr}}},
      {"nobody", {{"value", nullptr}}},
      {"env", {{"value", nullptr}}},
      {"'a || b'", {{"value", "a || b"}}},
      {"\"x && !y\"", {{"value", "x && !y"}}},
      {"True", {{"value", true}}},
      {"False", {{"value", false}}},
      {"undefined", {{"value", nullptr}}},
      {"vars.token !== null", {{"value", true}}},
      {"$", {{"value", sample_input()}}},
      {"$[\"n\"] * 2", {{"value", 5.0}}},
      {"jsonpath(login.body, '$.items[0].id')", {{"value", 7}}},
      {"jsonpath(login.body, '$.items[*].id')", {{"value", {7, 8, 9}}}},
      {"jsonpath(nothing, '$.a')", {{"value", nullptr}}},
      {"jsonpath(input, '$.body.items[1]')", {{"value", {{"id", 2}}}}},
      // "$" stands for the input only before a space, ")", "." or "[".
      {"jsonpath($, '$.a')", {{"error_prefix", "Cannot read the expression `jsonpath($, '$.a')`: "}}},
      {"jsonpath(login.body, '$[')", {{"error_prefix", "`jsonpath(login.body, '$[')` failed: Invalid JSONPath '$[': "}}},
      {"jsonpath(login.body)", {{"error_prefix", "`jsonpath(login.body)` failed: "}}},
      {"jsonpath(login.body, 1)", {{"error_prefix", "`jsonpath(login.body, 1)` failed: "}}},
      {"$..[", {{"error_prefix", "Cannot read the expression `$..[`: "}}},
      {"x ===", {{"error_prefix", "Cannot read the expression `x ===`: "}}},
      {"items.length()", {{"error_prefix", "`items.length()` failed: "}}},
      {"name + 1", {{"error_prefix", "`name + 1` failed: "}}},
      {"{1: 2}", {{"error_prefix", "`{1: 2}` gave a value that is not JSON: "}}},
      {"range(10**9)|length", {{"error_prefix", "`range(10**9)|length` failed: "}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Json got = outcome(c.text);
    // Where the engine's own wording follows, only the fixed beginning is compared.
    if (c.expected.contains("error_prefix")) {
      ASSERT_TRUE(got.contains("error")) << got.dump();
      const std::string message = got["error"];
      EXPECT_TRUE(message.starts_with(c.expected["error_prefix"].get<std::string>())) << message;
      // The message has to be longer than the prefix, so an error that lost its detail does not
      // pass.
      EXPECT_GT(message.size(), c.expected["error_prefix"].get<std::string>().size()) << "the detail is missing";
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
  // Kept out of the table because its value changes from call to call; only the form is checked,
  // one or more decimal digits.
  auto timestamp = outcome("{{$timestamp}}");
  ASSERT_TRUE(timestamp.contains("value")) << timestamp.dump();
  const std::string digits = timestamp["value"];
  // Needed beside the digit check, which an empty text would pass.
  EXPECT_FALSE(digits.empty());
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
}

// Both expressions are short to write but would need a billion elements or characters. They have
// to come back as errors within the time limit, not run to completion or use up memory.
TEST(FlowValues, TheBudgetEndsRunawayExpressionsQuickly) {
  const auto started = std::chrono::steady_clock::now();
  for (std::string_view text : {"range(10**9)|length", "'x' * 10**9"}) {
    auto value = eval_flow_expression(text, context_of(sample_context()), sample_input());
    EXPECT_FALSE(value) << text;
  }
  // One limit covers both evaluations together.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST(FlowValues, TheInputStandsAboveTheContext) {
  // The context has an entry called input of its own, so that the test can show the node's input
  // hiding it.
  const FlowContext context = context_of(Json{{"input", "old"}, {"x", 1}});
  const FlowScope scope = expression_scope(context, Json{{"new", true}});
  EXPECT_EQ(scope.context, context);  // shared, not copied
  // The new input sits in a separate layer of the scope; the shared context keeps its old entry.
  EXPECT_EQ(scope.input->at("input"), (Json{{"new", true}}));
  EXPECT_EQ(evaluate_flow_value("input.new", context, Json{{"new", true}}).value(), true);
  EXPECT_EQ(evaluate_flow_value("{{input.new}}", context, Json{{"new", true}}).value(), "true");
  // With a null input, names from the context can still be read.
  EXPECT_EQ(evaluate_flow_value("x", context, nullptr).value(), 1);
}

struct RewriteCase {
  std::string text;
  std::string rewritten;
};

// Pins the rewritten text exactly, spaces included. `&&`, `||` and `!` are replaced by words with
// a space on each side, so `a && b` ends up with two spaces around the word, and `!!x` becomes "
// not  not x".
TEST(FlowExpressionRewrite, OnePassOverTheText) {
  // What stands next to a token decides whether it is rewritten. `$` becomes input only where no
  // name or closing bracket precedes it, so `a$` and `x[0]$.y` stay, and an accented letter counts
  // as part of a name. `.length` becomes a filter unless it opens the text, runs on into a longer
  // name or is called. null and True change as whole words only, not after a dot. Quoted text,
  // even with an escaped quote or no closing one, is left as it is.
  const std::vector<RewriteCase> cases{
      {"$.status === 200 && !$.body.error", "input.status == 200  and   not input.body.error"},
      {"login.body.items.length > 0", "login.body.items|length > 0"},
      {"vars.token !== null || vars.retry", "vars.token != none  or  vars.retry"},
      {"$[0]", "input[0]"},
      {"$", "input"},
      {"($)", "(input)"},
      {"$ == 1", "input == 1"},
      {"a$", "a$"},
      {"x[0]$.y", "x[0]$.y"},
      {"$x", "$x"},
      {"items.length()", "items.length()"},
      {"items.lengthy", "items.lengthy"},
      {".length", ".length"},
      {"a.length.b", "a|length.b"},
      {"x == y", "x == y"},
      {"a = b", "a = b"},
      {"a != b", "a != b"},
      {"a & b | c", "a & b | c"},
      {"'a && b' && \"c || !d\"", "'a && b'  and  \"c || !d\""},
      {"'it\\'s $' === x", "'it\\'s $' == x"},
      {"'open", "'open"},
      {"null undefined True False true none", "none none true false true none"},
      {"nullable x_null Nullx", "nullable x_null Nullx"},
      {"a.null.True", "a.null.True"},
      {"caf\xC3\xA9$", "caf\xC3\xA9$"},
      {"\xC3\xA9t\xC3\xA9 === null", "\xC3\xA9t\xC3\xA9 == none"},
      {"!!x", " not  not x"},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite_flow_expression(c.text), c.rewritten) << c.text;
}

// Tells paths from expressions by form alone. Spaces and operators are allowed inside brackets or
// parentheses, while outside them they make the text an expression. Being told a bare path does
// not mean being valid: `$..[` is accepted here and fails later, when it is read.
TEST(FlowExpressionRewrite, BareJsonPathsAreTold) {
  for (std::string_view text : {"$", "$.a", "$['first name']", "$.items[-1]", "$..[", "$.a[?@.b > 1]", "$.a)",
                                "$[\"a b\"]", "$.f(x + 1)"}) {
    EXPECT_TRUE(is_bare_jsonpath(text)) << text;
  }
  // A leading space is refused too, so a field's text has to be trimmed before this question is
  // asked. The no-break space and the em space, written as UTF-8 bytes, count as spaces as well.
  for (std::string_view text : {"", "x", " $.a", "$.ok == true", "$.count > 0", "$ .a", "$.a\xC2\xA0", "$.a\xE2\x80\x83x",
                                "$.a-1", "$.a|length", "$.a&&b", "$.a/2", "$.a%2", "$.a+1", "$.a<1", "$.a!"}) {
    EXPECT_FALSE(is_bare_jsonpath(text)) << text;
  }
}

// Both functions answer the same question, one for JSON values and one for the expression engine's
// own. Zero, empty text, empty containers and null are false; "0" and " " are true because they
// are not empty.
TEST(FlowTruth, JsonValuesAndEngineValues) {
  const std::vector<std::pair<Json, bool>> json_cases{
      {nullptr, false}, {true, true},  {false, false}, {0, false},       {-1, true},
      {0.0, false},     {0.5, true},   {"", false},    {"0", true},      {Json::array(), false},
      {{1}, true},      {Json::object(), false},       {{{"a", nullptr}}, true},
  };
  for (const auto& [value, truth] : json_cases) EXPECT_EQ(json_value_is_true(value), truth) << value.dump();
  const std::vector<std::pair<expr::Value, bool>> engine_cases{
      {expr::Value::undefined(), false},
      {expr::Value::none(), false},
      {expr::Value::of_bool(true), true},
      {expr::Value::of_int(0), false},
      {expr::Value::of_float(-0.0), false},
      {expr::Value::of_float(2), true},
      {expr::Value::of_string(""), false},
      {expr::Value::of_string(" "), true},
      {expr::Value::of_list({}), false},
      {expr::Value::of_list({expr::Value::none()}), true},
      {expr::Value::of_map({}), false},
  };
  for (const auto& [value, truth] : engine_cases) EXPECT_EQ(expression_value_is_true(value), truth);
  // JSON has no infinity, so it is turned into null instead of an error; undefined becomes null as
  // well.
  EXPECT_EQ(flow_value_to_json(expr::Value::of_float(std::numeric_limits<double>::infinity())).value(), nullptr);
  EXPECT_EQ(flow_value_to_json(expr::Value::undefined()).value(), nullptr);
}

// ---- differential checks ----

std::vector<std::string> expression_corpus() {
  // The operands mix paths, context names, missing names, literals and quoted text containing
  // operators, so that random pairs also produce type mismatches and missing values.
  const std::vector<std::string> atoms{
      "$.status", "$.ok", "$.n", "$.rows", "$.body.rows.length", "$['status']", "$.body.rows[0].id",
      "$.body.error", "input.a", "$", "login.status", "login.body.token", "login.body.rows.length",
      "login.body.user.name", "login.body.user.age", "login.body.error", "login.body.missing.deep", "nothing",
      "nothing.deeper[0]", "vars.count", "vars.retry", "vars.token", "count", "flag", "name", "ratio", "empty",
      "null", "undefined", "True", "False", "none", "'a || b'", "\"x && y\"", "3", "2.5", "-1", "0", "[1, 2]",
      "login.body.rows[1].id", "login.body.rows[-1]"};
  const std::vector<std::string> operators{" === ", " !== ", " == ", " != ", " && ", " || ", " > ", " < ", " >= ",
                                           " + ",   " - ",   " * ",  " / "};
  std::vector<std::string> corpus = atoms;
  for (const auto& a : atoms) corpus.push_back("!" + a);
  // The fixed seed gives the same corpus on each run, and the standard prescribes this generator's
  // sequence. Taking a remainder keeps it so, since the library's distributions may differ between
  // implementations. The draws stand in separate statements, which fixes their order.
  std::mt19937 random(31106);
  for (int i = 0; i < 260; ++i) {
    const auto& a = atoms[random() % atoms.size()];
    const auto& b = atoms[random() % atoms.size()];
    const auto& op = operators[random() % operators.size()];
    std::string text = a + op + b;
    // Every fifth text is negated as a whole, and every seventh gets another operand after that.
    // With i = 0 both apply, giving `!(a op b) && c`, where the negation covers only the bracketed
    // part.
    if (i % 5 == 0) text = "!(" + text + ")";
    if (i % 7 == 0) text += " && " + atoms[random() % atoms.size()];
    corpus.push_back(text);
  }
  for (std::string extra : {"login.body.rows.length > 2 && login.body.user.age >= 30",
                            "$.status === 200 && !$.body.error", "vars.token !== null || vars.retry",
                            "name ~ '!'", "count * 2 + 1",
                            "(count > 2) == True", "login.body.user", "[$.a, login.status, null]"}) {
    corpus.push_back(extra);
  }
  return corpus;
}

// Written in binary mode so the bytes reach the other program unchanged. The function returns void
// because ASSERT_NE needs that; a failed assertion leaves this helper, not the calling test.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

//! The sample data for Jinja2, whose `x.items` is a dict's method before its member: the
//! lists are named `rows` there (and in the corpus).
Json without_method_names(const Json& value) {
  std::string text = value.dump();
  // The search resumes at the place just replaced, and the loop ends because the new text no
  // longer contains the old one. The 7 is the length of "items" with its quotes.
  for (std::size_t at = 0; (at = text.find("\"items\"", at)) != std::string::npos;) text.replace(at, 7, "\"rows\"");
  return Json::parse(text);
}

// Evaluates the corpus here and in Python's Jinja2 and compares the results one by one. Jinja2 is
// given the rewritten text, since it knows neither `===` nor `&&`, so this checks evaluation,
// while the rewriting has its own table above.
TEST(FlowExpressionDifferential, ResultsAgreeWithJinja2ChainableUndefined) {
  const auto corpus = expression_corpus();
  const Json context = without_method_names(sample_context());
  const Json input = without_method_names(sample_input());
  // The other side gets a single object, so the input is added to it under the name that `$` is
  // rewritten to.
  Json scope = context;
  scope["input"] = input;
  Json rewritten = Json::array();
  for (const auto& text : corpus) rewritten.push_back(rewrite_flow_expression(text));
  testing::TempDir dir;
  write_file(dir / "input.json", Json{{"scope", scope}, {"expressions", rewritten}}.dump());
  const Json theirs = Json::parse(testing::shell_output(
      "python3 " + testing::shell_quote(std::string(CORVANITE_SOURCE_DIR) + "/tests/core/runner/flow/flows_jinja_oracle.py") +
      " " + testing::shell_quote((dir / "input.json").string())));
  // The results are matched by index, so a different count has to stop the test before the loop.
  ASSERT_EQ(theirs.size(), corpus.size());
  std::size_t values = 0;
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    SCOPED_TRACE(corpus[i] + "  ->  " + rewritten[i].get<std::string>());
    auto ours = eval_flow_expression(corpus[i], context_of(context), input);
    Json got;
    if (!ours) {
      // Only the fact of an error is compared, as the two engines word their messages differently.
      // A value that cannot be turned into JSON counts as an error too.
      got = {{"error", true}};
    } else {
      auto json = flow_value_to_json(*ours);
      got = json ? Json{{"value", *json}} : Json{{"error", true}};
    }
    EXPECT_EQ(got, theirs[i]);
    values += got.contains("value") ? 1 : 0;
  }
  EXPECT_GT(values, corpus.size() / 2);  // the corpus is mostly values, not errors
}

TEST(FlowExpressionDifferential, BarePathsAgreeWithJsonpathRfc9535) {
  const std::filesystem::path library = std::filesystem::path(CORVANITE_SOURCE_DIR) / "ui/node_modules/jsonpath-rfc9535";
  // The reference library is installed through npm; without it the test is skipped, not failed.
  if (!std::filesystem::exists(library)) GTEST_SKIP() << "run npm install in ui/ for " << library;
  const std::vector<std::string> paths{
      "$.body.items",   "$.body.items[*]", "$.body.items[*].id", "$.body.items[0]", "$.missing", "$..id",
      "$.body['items'][-1]", "$.status",  "$[*]",               "$.items[0:1]",    "$..[0]",   "$['body']['error']",
      "$.body.items[?@.id > 1]", "$.body.items[?@.id==1].id", "$.items[1:]", "$['body']['first name']", "$"};
  testing::TempDir dir;
  write_file(dir / "document.json", sample_input().dump());
  // The other program takes a list of cases, each with a document's path and its queries. Only one
  // case is sent, so only the first element of its answer is used.
  write_file(dir / "cases.json", Json::array({{{"document", (dir / "document.json").string()}, {"queries", paths}}}).dump());
  const Json theirs = Json::parse(testing::shell_output(
      "node " + testing::shell_quote(std::string(CORVANITE_SOURCE_DIR) + "/tests/core/jsonpath/jsonpath_oracle.mjs") +
      " " + testing::shell_quote((dir / "cases.json").string())))[0];
  ASSERT_EQ(theirs.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    // Makes sure the text goes down the path route; otherwise the comparison below would be
    // checking the expression engine.
    EXPECT_TRUE(is_bare_jsonpath(paths[i]));
    ASSERT_TRUE(theirs[i].is_array()) << theirs[i].dump();
    // The library lists all matches, so its answer is first brought to a field's form: an empty
    // list becomes null, a single match is unwrapped, and longer lists stay. `$.items[1:]` has the
    // one match 2 and is expected as 2, not [2].
    const Json expected = theirs[i].empty() ? Json(nullptr) : theirs[i].size() == 1 ? theirs[i][0] : theirs[i];
    auto ours = evaluate_flow_value(paths[i], context_of(sample_context()), sample_input());
    ASSERT_TRUE(ours) << ours.error();
    EXPECT_EQ(*ours, expected);
  }
  // The message names the path without its surrounding spaces; the first 20 characters end right
  // after the bracket.
  EXPECT_EQ(query_flow_jsonpath(sample_input(), " $[ ").error().substr(0, 20), "Invalid JSONPath '$[");
}

}  // namespace
}  // namespace corvanite
