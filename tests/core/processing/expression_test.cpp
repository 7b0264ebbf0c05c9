/*
 * Checks the template expression engine at two levels: lookup_template_value, which turns an
 * expression into text or into nothing, and the compile_expression and evaluate steps, which
 * expose errors, the budget and the options. The widest test hands a fixed list of expressions to
 * a Python process and compares its answers with ours position by position, so both sides must get
 * the same variables, JSON values and list order. The other tests cover limits and options of our
 * own engine: nesting depth, caller functions, budget overruns, 64-bit overflow and the text of
 * floats.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/processing/templating/expression.h"
#include "core/processing/templating/template_context.h"

namespace corvanite {
namespace {

// Every value is text, as a variable holds it, and some carry spaces or an exponent so that
// reading them as numbers is tested too. `big`, read as a number, is one below the largest signed
// 64-bit integer, so `big + 1` lands on 9223372036854775807, the last value that fits.
const std::map<std::string, std::string> kVariables{
    {"count", " 41"},       {"price", "2.5"},     {"name", "Ann"},       {"text_var", "  padded  "},
    {"ratio", "0.25"},      {"big", "9223372036854775806"},              {"neg_var", " -3 "},
    {"floatish", "1e3"},    {"infvar", "inf"},    {"flag", "true"},      {"api-key", "hidden"},
};

// The ordered type keeps the keys as written (name, tags, age). Printing `user` or passing it to
// `tojson` shows that order, and a sorting type would put age first and differ from Python's dict.
nlohmann::ordered_json json_values() {
  return nlohmann::ordered_json::parse(R"({"user":{"name":"Ann","tags":["a","b"],"age":null},"nums":[1,2,3]})");
}

// Expressions of the Jinja syntax the lookup allows, with their results as Jinja2 gives them.
const std::vector<std::string> kExpressions{
    "count + 1", "count - 50", "count * 2", "count / 2", "count // 5", "count % 5", "-count % 5", "2 ** 10",
    "2 ** 3 ** 2", "-2 ** 2", "7 / 2", "7 // 2", "-7 // 2", "7 % -3", "7.5 // 2", "-7.5 % 2", "1 / 3",
    "0.1 + 0.2", "1e16 * 1", "1.5e-7 * 1", "123456789.0 * 10", "price * 3", "price + count", "10 / 4 * 2",
    "(1 + 2) * 3", "1 + 2 * 3", "name ~ '-' ~ count", "name ~ count + 1", "'a' + 'b'", "'ab' * 3", "3 * 'ab'",
    "[1, 2] + [3]", "[1, 2] * 2", "count > 40", "count == 41", "count != 41", "1 < count < 50", "50 < count < 60",
    "name == 'Ann'", "'nn' in name", "'x' not in name", "2 in [1, 2, 3]", "'name' in user", "true and 0",
    "0 or 'fallback'", "none or 5", "count if count > 5 else 0", "'big' if count > 100", "1 if none else 2",
    "name | upper", "name | lower", "name | length", "user.name | upper", "user.tags | join(', ')",
    "user.tags | length", "user.tags[0]", "user.tags[-1]", "user['name']", "user.age is none",
    "user.missing is defined", "missing | default('dflt')", "missing | d('x') ~ '!'", "'' | default('e', true)",
    "text_var | trim", "'  x  ' | trim", "3.7 | int", "'42' | int", "'4.7' | int", "'abc' | int", "'abc' | int(7)",
    "'2.5' | float", "count | float", "2.5 | round", "3.5 | round", "2.675 | round(2)", "2.5 | round(0, 'floor')",
    "2.1 | round(0, 'ceil')", "7 | round", "[3, 1, 2] | first", "[3, 1, 2] | last", "'hello' | first",
    "'hello' | capitalize", "'a-b-c' | replace('-', '+')", "'aaa' | replace('a', 'b', 2)", "user | tojson",
    "{'b': 1, 'a': [1, 'x']} | tojson", "'<&>' | tojson", "range(5) | list", "range(2, 10, 3) | join(',')",
    "range(5) | sum", "[1, 2.5] | sum", "nums | sum", "[4, 9, 2] | max", "['b', 'A', 'c'] | min",
    "count is even", "count is odd", "count is divisibleby 3", "count is divisibleby(41)", "count is number",
    "name is string", "user is mapping", "user.tags is sequence", "[1, 'a', none, true, 2.0]",
    "{'k': 'v', 'n': 1}", "(1, 2)", "(1,)", "(user)", "(user.tags)", "(true)", "false | string", "1 == 1.0",
    "'a' < 'b'", "[1, 2] < [1, 3]", "(-count)", "+count", "not count", "count / 0", "'x' ~ missing",
    "missing + 1", "ratio * 2", "big + 1", "neg_var * 2", "floatish + 1", "infvar > 1", "name[0]", "name[-1]",
    "'é' | upper", "'ß' | upper", "'ÉCOLE' | lower", "'straße' | length", "1_000 + 1", "0.1 * 3", "2 ** -1",
    "10 % 3.5", "floatish ** 200", "floatish * 1e308", "'%' ~ 5", "'a' 'b'", "flag ~ '!'", "user.tags.0", "'a\\tb' | length",
    "('x',) * 2", "5 // 0", "[] | first", "none", "{'a': 1}.a", "{'a': 1}['b'] is defined", "\"q'uote\"",
    "['it\\'s', \"x\"]", "count > 4 and count < 50", "not (count > 4)", "'abc' | reverse", "2 ** 0.5",
    "[[1, 2], [3]].0.1", "nums.0 + nums.2", "(user.tags.1)", "user.name ~ user.age", "user.age is none and 1",
    "nums[1:2]", "nums[:-1]", "nums[::-1]", "nums[5:]", "name[1:]", "'héllo'[1:3]", "nums[::2]", "nums[-10:2]",
    "nums[2:0:-1]", "(1, 2, 3)[1:]", "count | abs", "-3.5 | abs", "nums | first ~ nums | last", "'x' if user else 'y'",
    "{} | length", "[] or 'empty'", "'%s'", "count >= 41.0", "count <= '41'", "'abc' < 'abd' < 'b'", "1.0 // 0.3",
    "-1 % 0.3", "'Ab' * 0", "'é' | length", "name | list",
    "missing | int", "missing | float", "missing | replace('a', 'b')", "missing | sum", "missing | upper",
    "missing | length", "missing | join(',')", "missing | list", "missing | first", "missing | string",
    "missing | trim", "missing | round", "missing | abs", "missing | tojson", "'ff' | int(base=16)",
    "'0x1F' | int(0, 16)", "'zz' | int(-1, 16)", "'101' | int(base=2)", "'12' | int(base=8)",
    "[{'n': 3}, {'n': 1}] | sum(attribute='n')", "[{'n': 'b'}, {'n': 'a'}] | join('/', attribute='n')",
    "[{'n': 3}, {'n': 1}] | min(attribute='n')", "[{'n': [1, 9]}, {'n': [2, 0]}] | max(attribute='n.1')",
    "user | tojson(indent=None)", "user.tags | join(d='+')",
};

// Each expression is evaluated twice, by the Python script and by lookup_template_value, and the
// two texts must be equal. A new case needs only an entry in kExpressions, as the expected result
// is computed at run time.
TEST(Expressions, ResultsAgreeWithJinja2) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test processes running at the same time from sharing, or
  // removing, each other's input file.
  fs::path dir = fs::temp_directory_path() / ("corvanite-jinja-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  nlohmann::ordered_json input;
  input["variables"] = kVariables;
  input["json_values"] = json_values();
  input["expressions"] = kExpressions;
  fs::path input_path = dir / "input.json";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file. A named stream would still be open, perhaps with unwritten data, when Python reads it.
  std::ofstream(input_path) << input.dump();

  std::string command = "python3 " + std::string(CORVANITE_SOURCE_DIR) + "/tests/core/processing/jinja_oracle.py " +
                        input_path.string();
  // Only the script's standard output comes through the pipe. Its standard error stays that of the
  // test, so a Python traceback shows in the test log and does not mix with the JSON.
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // pclose waits for the child and gives its exit status, so it has to follow the read to end of
  // file. A shell that finds no python3 also ends with a nonzero status.
  int status = ::pclose(pipe);
  // Removed before the status is asserted, because a failed ASSERT returns from the test at once
  // and would leave the folder behind.
  fs::remove_all(dir);
  ASSERT_EQ(status, 0) << "python3 with jinja2 (python3-jinja2) must be installed";
  auto expected = nlohmann::json::parse(output);
  // The loop below uses one index for both lists, so a missing or extra answer has to stop the
  // test here.
  ASSERT_EQ(expected.size(), kExpressions.size());

  TemplateContext context;
  context.variables = {kVariables.begin(), kVariables.end()};
  const auto values = json_values();
  std::map<std::string, nlohmann::ordered_json> json_map;
  for (const auto& [name, value] : values.items()) json_map[name] = value;
  // The map is moved into a shared pointer to const, so json_map must not be read after this line.
  context.json_values = std::make_shared<const std::map<std::string, nlohmann::ordered_json>>(std::move(json_map));
  for (std::size_t i = 0; i < kExpressions.size(); ++i) {
    auto ours = lookup_template_value(context, kExpressions[i]);
    std::optional<std::string> theirs;
    // A JSON null leaves `theirs` empty, and then ours must be empty too. An empty text is a
    // result of its own and does not equal a missing one.
    if (!expected[i].is_null()) theirs = expected[i].get<std::string>();
    EXPECT_EQ(ours, theirs) << "expression: " << kExpressions[i];
  }
}

// Deep input has to be turned down while compiling, with an error value. Recursion over hundreds
// of thousands of levels would otherwise exhaust the stack and end the whole test process.
TEST(Expressions, HostileNestingIsACompileErrorNotACrash) {
  const std::string texts[] = {
      std::string(200000, '(') + "1" + std::string(200000, ')'),
      std::string(200000, '-') + "1",
      [] {
        // A sum has no brackets but still nests: `1+1+1` groups as `(1+1)+1`, so 100000 additions
        // make a tree that deep on its left side.
        std::string s = "1";
        for (int i = 0; i < 100000; ++i) s += "+1";
        return s;
      }(),
      std::string(100000, '[') + std::string(100000, ']'),
      [] {
        // Prefix operators nest to the right, one level for each `not`, before the operand `x` is
        // reached.
        std::string s;
        for (int i = 0; i < 50000; ++i) s += "not ";
        return s + "x";
      }(),
      "x" + [] {
        // Each filter takes the result of everything before it, so `x|upper|upper` is a call
        // around a call and a long chain is deep as well.
        std::string s;
        for (int i = 0; i < 50000; ++i) s += "|upper";
        return s;
      }(),
  };
  for (const auto& text : texts) {
    auto compiled = expr::compile_expression(text);
    // ASSERT is needed here, since error() may be read only when there is no value.
    ASSERT_FALSE(compiled);
    EXPECT_EQ(compiled.error(), "expression is nested too deeply");
  }
  // Moderate nesting still works.
  auto compiled = expr::compile_expression(std::string(30, '(') + "1 + 1" + std::string(30, ')'));
  ASSERT_TRUE(compiled);
  expr::Budget budget;
  auto value = expr::evaluate(*compiled, {}, budget);
  ASSERT_TRUE(value);
  EXPECT_EQ(expr::display_text(*value), "2");
}

// Covers two settings of EvalOptions: how attributes of an undefined value behave, and functions
// supplied by the caller.
TEST(Expressions, ChainedUndefinedAndCallerFunctions) {
  auto compiled = expr::compile_expression("a.b.c");
  ASSERT_TRUE(compiled);
  expr::Budget budget;
  EXPECT_FALSE(expr::evaluate(*compiled, {}, budget));  // the default: an undefined value has no attributes
  expr::EvalOptions options;
  // With an empty scope `a` is undefined. Now `a.b` gives undefined instead of an error, and `.c`
  // on that gives undefined again, so the evaluation succeeds with an Undefined value.
  options.chained_undefined = true;
  auto chained = expr::evaluate(*compiled, {}, budget, options);
  ASSERT_TRUE(chained);
  EXPECT_EQ(chained->kind, expr::Value::Kind::Undefined);

  // The function checks its own argument count and returns a failure as a value. The message
  // reaches the caller of evaluate unchanged, which the `twice()` case below relies on.
  options.functions.emplace("twice", [](const std::vector<expr::Value>& args) -> std::expected<expr::Value, expr::EvalError> {
    if (args.size() != 1) return std::unexpected(expr::EvalError{"twice() takes 1 argument", false});
    return expr::Value::of_int(args[0].as_int() * 2);
  });
  // With x = 1 this is 21 * 2 + 1 * 2 = 44, so a literal and a scope value both pass through the
  // function.
  auto call = expr::compile_expression("twice(21) + twice(x)");
  ASSERT_TRUE(call);
  auto value = expr::evaluate(*call, {{"x", expr::Value::of_int(1)}}, budget, options);
  ASSERT_TRUE(value) << value.error().message;
  EXPECT_EQ(value->integer, 44);
  auto wrong = expr::compile_expression("twice()");
  EXPECT_EQ(expr::evaluate(*wrong, {}, budget, options).error().message, "twice() takes 1 argument");
  // A name in scope is a value, never the function.
  EXPECT_FALSE(expr::evaluate(*call, {{"twice", expr::Value::of_int(1)}, {"x", expr::Value::of_int(1)}}, budget,
                              options));
}

// A caller must be able to tell an expression that costs too much from one that is merely wrong,
// so the over_budget flag is checked as well as the failure.
TEST(Expressions, BudgetOverrunsAreReportedAsSuch) {
  struct Case {
    std::string text;
    bool over_budget;
  };
  // `1 / 0` fails for a reason other than cost, so its flag has to stay clear. In the `~` case the
  // two repeats make 10 million characters each, and the joined text would have 20,000,001.
  const Case cases[] = {
      {"'x' * 10**9", true},          {"range(10**9) | length", true}, {"range(10**18)", true},
      {"[0] * 10**8", true},          {"'ab' * 5", false},             {"1 / 0", false},
      {"'a' ~ ('b' * 10**7) ~ ('c' * 10**7)", true},
      // Repeating nothing is nothing at once, however many times it is asked.
      {"[] * 10**15", false},          {"[] * 29999999999999999", false},
  };
  for (const auto& c : cases) {
    auto compiled = expr::compile_expression(c.text);
    ASSERT_TRUE(compiled) << c.text;
    // A fresh budget for each case, so that what one expression uses up does not count against the
    // next.
    expr::Budget budget;
    auto value = expr::evaluate(*compiled, {}, budget);
    if (c.over_budget) {
      ASSERT_FALSE(value) << c.text;
      EXPECT_TRUE(value.error().over_budget) << c.text;
    } else if (!value) {
      EXPECT_FALSE(value.error().over_budget) << c.text;
    } else if (c.text.starts_with("[] *")) {
      EXPECT_EQ(value->kind, expr::Value::Kind::List) << c.text;
      EXPECT_TRUE(value->items->empty()) << c.text;
    }
  }
}

TEST(Expressions, IntegersBeyondSixtyFourBitsHaveNoValue) {
  // Jinja's integers are unbounded; ours are 64-bit, and an overflow is an error rather than a wrong number.
  TemplateContext context;
  // The first sum reaches 2^63, one past the largest value. `-9223372036854775807 - 2` gives
  // -9223372036854775809, one below the smallest. In the last text the literal itself does not
  // fit, before anything is added.
  for (std::string text : {"2 ** 62 * 2", "9223372036854775807 + 1", "-9223372036854775807 - 2", "2 ** 64",
                           "99999999999999999999 + 0"}) {
    EXPECT_FALSE(lookup_template_value(context, text)) << text;
  }
  // The parentheses matter: 2^62 + (2^62 - 1) is exactly 2^63 - 1. Worked from left to right, the
  // sum would pass through 2^63 and overflow.
  EXPECT_EQ(lookup_template_value(context, "2 ** 62 + (2 ** 62 - 1)"), "9223372036854775807");
}

TEST(Expressions, FloatsPrintInTheirShortestForm) {
  struct Case {
    double value;
    std::string text;
  };
  // A whole number keeps `.0`, and an exponent has at least two digits. Plain notation still
  // serves for 0.0001, while 1.5e-05 and 1e+16 take the exponent form. 0.30000000000000004 needs
  // all 17 digits to read back as the same double, where 0.1 needs one.
  const Case cases[] = {{1.0, "1.0"},           {0.1, "0.1"},       {1e16, "1e+16"},      {1.5e-5, "1.5e-05"},
                        {123456789012345.6, "123456789012345.6"}, {1e-4, "0.0001"},     {-2.5, "-2.5"},
                        {1e22, "1e+22"},        {5e-324, "5e-324"}, {0.30000000000000004, "0.30000000000000004"}};
  for (const auto& c : cases) EXPECT_EQ(expr::float_repr(c.value), c.text);
}

}  // namespace
}  // namespace corvanite
