// Validation of GraphQL documents and their Variables JSON: the rules on documents,
// selections, values and variables, the placing of underlines, and the helpers they share.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/protocols/graphql/schema/schema_from_sdl.h"
#include "core/protocols/graphql/validate/validate_operation.h"
#include "core/protocols/graphql/validate/validation_context.h"
#include "core/reader/json_parser.h"

namespace corvanite {
namespace {

// The cases lean on details here. Country implements Node and Planet does not, which decides the
// fragment spreads; old and older differ in having a deprecation reason; @cost and CountryFilter
// have required members to leave out; and there is no subscription root. The suggestions in
// expected messages are drawn from these names too, so adding a type or field can change them.
constexpr std::string_view kSdl = R"(
schema { query: Query mutation: Mutation }
directive @cost(weight: Int!) on FIELD
interface Node { id: ID! }
type Query {
  country(code: ID!): Country
  countries(filter: CountryFilter, first: Int): [Country!]!
  search(text: String): [SearchResult!]!
  node(id: ID!): Node
  paint(color: Color, tags: [Int]): String
  old: String @deprecated
  older: String @deprecated(reason: "Use country.")
}
type Mutation { add(n: Int!): Int }
type Country implements Node { id: ID! code: ID! name: String! continent: Continent! }
type Continent { code: ID! name: String! }
type Planet { name: String }
union SearchResult = Country | Continent
union Empty
enum Color { RED GREEN BLUE }
input CountryFilter { code: String continent: String! region: String! color: Color }
)";

// Built on the first call and kept until the program ends, so the tests share one schema and may
// hold its address.
const GraphqlSchema& schema() {
  static const GraphqlSchema kSchema = [] {
    auto built = build_schema_from_sdl(kSdl);
    EXPECT_TRUE(built.has_value()) << built.error().message;
    return std::move(*built);
  }();
  return kSchema;
}

struct Expected {
  std::string message;
  std::uint32_t line;
  std::uint32_t column;
  std::string underlined;  //!< the text between `from` and `to` (ASCII texts)
};

// Cuts the marked text out by using the offsets as byte indexes, which holds only while the text
// before the mark is ASCII. A start past the end gives "<outside>", since substr would throw
// there; a start exactly at the end gives an empty string, as for an empty Variables text.
std::string underlined(std::string_view text, const GraphqlDiagnostic& d) {
  if (d.from > text.size()) return "<outside>";
  return std::string(text.substr(d.from, d.to - d.from));
}

// Compares by index, so the order of the diagnostics is part of what is tested, and the cases list
// theirs by line and then column. A wrong count returns from this helper only: the caller goes on
// with its next case.
void expect_diagnostics(const GraphqlValidation& result, std::string_view query, std::string_view variables,
                        const std::vector<Expected>& expected, const std::string& context) {
  ASSERT_EQ(result.diagnostics.size(), expected.size()) << context << "\n"
                                                        << (result.diagnostics.empty()
                                                                ? std::string("(none)")
                                                                : result.diagnostics.front().message);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& d = result.diagnostics[i];
    // A diagnostic points into one of two texts, and its offsets mean nothing in the other, so the
    // target picks which one the underline is cut from.
    const std::string_view text = d.target == GraphqlDiagnosticTarget::Query ? query : variables;
    EXPECT_EQ(d.message, expected[i].message) << context;
    EXPECT_EQ(d.line, expected[i].line) << context << ": " << d.message;
    EXPECT_EQ(d.column, expected[i].column) << context << ": " << d.message;
    EXPECT_EQ(underlined(text, d), expected[i].underlined) << context << ": " << d.message;
  }
}

// Variables and operation default to empty, so cases about the document alone give just the query
// and what it should report. An empty expected list means the document must bring no diagnostics
// at all.
struct Case {
  std::string query;
  std::vector<Expected> expected;
  std::string variables = {};
  std::string operation = {};
};

// Passing null for the schema leaves only the rules that need none. The query itself is the
// context printed with a failure, which is how a failing row is found.
void run_cases(const std::vector<Case>& cases, const GraphqlSchema* with) {
  for (const auto& c : cases) {
    const auto result = validate_operation(with, c.query, c.variables, c.operation);
    expect_diagnostics(result, c.query, c.variables, c.expected, c.query);
  }
}

// Deprecated fields are reported next to real faults, so cases that use old list that row too. The
// places differ by rule: a repeated argument is marked at its first use, column 11 for the two
// code arguments, while an unknown one is marked at its own name with the colon, "cod:" at column
// 29. A missing required argument is marked on the field or directive that lacks it. Node passes
// as a condition inside Country because Country implements it; Planet can never match.
TEST(GraphqlValidateTest, SelectionRulesAgainstTheSchema) {
  const std::vector<Case> cases{
      {"{ __typename { x } }",
       {{"Field \"__typename\" must not have a selection since type \"String!\" has no subfields.", 1, 3,
         "__typename"}}},
      {"{ __type { name } }",
       {{"Field \"__type\" argument \"name\" of type \"String!\" is required, but it was not provided.", 1, 3,
         "__type"}}},
      {"{ __schema }", {{"Field \"__schema\" must have a selection of subfields.", 1, 3, "__schema"}}},
      {"mutation { __schema { types { name } } }",
       {{"Cannot query field \"__schema\" on type \"Mutation\".", 1, 12, "__schema"}}},
      {"{ search { name } }",
       {{"Cannot query field \"name\" on union type \"SearchResult\". Use an inline fragment: ... on Country { name } "
         "(members: \"Country\", \"Continent\").",
         1, 12, "name"}}},
      {"{ contry(code: 1) { name } }",
       {{"Cannot query field \"contry\" on type \"Query\". Did you mean \"country\"?", 1, 3,
         "contry"}}},
      {"{ old older }",
       {{"The field \"Query.old\" is deprecated. No longer supported", 1, 3, "old"},
        {"The field \"Query.older\" is deprecated. Use country.", 1, 7, "older"}}},
      {"{ paint { x } }",
       {{"Field \"paint\" must not have a selection since type \"String\" has no subfields.", 1, 3, "paint"}}},
      {"{ country(code: 1) }",
       {{"Field \"country\" of type \"Country\" must have a selection of subfields. Did you mean \"country { ... }\"?",
         1, 3, "country"}}},
      {"{ ...Nope }\nfragment Nop on Query { old }",
       {{"Unknown fragment \"Nope\". Did you mean \"Nop\"?", 1, 6, "Nope"},
        {"Fragment \"Nop\" is never used.", 2, 10, "Nop"},
        {"The field \"Query.old\" is deprecated. No longer supported", 2, 25, "old"}}},
      {"{ country(code: 1) { ...P } }\nfragment P on Planet { name }",
       {{"Fragment \"P\" cannot be spread here: objects of type \"Country\" can never be of type \"Planet\".", 1, 25,
         "P"}}},
      {"{ country(code: 1) { ...N } }\nfragment N on Node { id }", {}},
      {"{ ... on Color { x } }",
       {{"Fragment cannot condition on non composite type \"Color\".", 1, 10, "Color"}}},
      {"{ country(code: 1) { ... on Planet { name } } }",
       {{"Fragment cannot be spread here: objects of type \"Country\" can never be of type \"Planet\".", 1, 29,
         "Planet"}}},
      {"{ country(code: 1) { ... on Plant { name } } }",
       {{"Unknown type \"Plant\". Did you mean \"Planet\", \"Float\" or \"Int\"?", 1, 29, "Plant"}}},
      {"{ old @skip(if: true) @defer @stream @later }",
       {{"The field \"Query.old\" is deprecated. No longer supported", 1, 3, "old"},
        {"Unknown directive \"@later\" (the server may reject it).", 1, 39, "later"}}},
      {"{ old @cost }",
       {{"The field \"Query.old\" is deprecated. No longer supported", 1, 3, "old"},
        {"directive \"@cost\" argument \"weight\" of type \"Int!\" is required, but it was not provided.", 1, 8,
         "cost"}}},
      {"{ country(code: 1, code: 2, cod: 3) { name } }",
       {{"There can be only one argument named \"code\".", 1, 11, "code"},
        {"Unknown argument \"cod\" on field \"Query.country\". Did you mean \"code\"?", 1, 29, "cod:"}}},
      // The name and its colon stand apart: the underline falls back on the field's name.
      {"{ country(code: 1, cod : 3) { name } }",
       {{"Unknown argument \"cod\" on field \"Query.country\". Did you mean \"code\"?", 1, 3, "country"}}},
      {"{ paint(color: RED, colour: RED) }",
       {{"Unknown argument \"colour\" on field \"Query.paint\". Did you mean \"color\"?", 1, 21, "colour:"}}},
      {"{ node { id } }",
       {{"field \"Query.node\" argument \"id\" of type \"ID!\" is required, but it was not provided.", 1, 3,
         "node"}}},
  };
  run_cases(cases, &schema());
}

// Most value faults are marked on the argument's name; an unknown enum value or input field is
// marked on itself, as with REDD at column 16 and zone at column 22. One value may bring several
// rows: {zone: 1, code: 2} gives a wrong type for code, the two required fields left out, and the
// unknown zone. Runs of underscores, bare or in quotes, stand as blanks to be filled in and are
// accepted for any type tried here.
TEST(GraphqlValidateTest, LiteralValueRules) {
  const std::vector<Case> cases{
      {"{ country(code: null) { name } }",
       {{"Argument \"code\": expected a value of type \"ID!\", found null.", 1, 11, "code"}}},
      {"{ country(code: 1.5) { name } }",
       {{"Argument \"code\": ID cannot represent the value 1.5.", 1, 11, "code"}}},
      {"{ country(code: NP) { name } }",
       {{"Argument \"code\": ID cannot represent the value NP. Did you mean \"\\\"NP\\\"\" (a string in quotes)?", 1,
         11, "code"}}},
      {"{ paint(tags: [1, \"x\", 2.5]) }",
       {{"Argument \"tags\": Int cannot represent the value \"x\".", 1, 9, "tags"},
        {"Argument \"tags\": Int cannot represent the value 2.5.", 1, 9, "tags"}}},
      {"{ paint(color: \"RED\") }",
       {{"Argument \"color\": enum \"Color\" cannot represent the string \"RED\". Write the enum value without "
         "quotes: RED",
         1, 9, "color"}}},
      {"{ paint(color: REDD) }",
       {{"Argument \"color\": value \"REDD\" does not exist in the \"Color\" enum. Did you mean \"RED\"?", 1, 16,
         "REDD"}}},
      {"{ paint(color: 3) }", {{"Argument \"color\": enum \"Color\" cannot represent the value 3.", 1, 9, "color"}}},
      {"{ countries(filter: 3) { name } }",
       {{"Argument \"filter\": expected a value of type \"CountryFilter\" (an input object { ... }), found 3.", 1, 13,
         "filter"}}},
      {"{ countries(filter: {zone: 1, code: 2}) { name } }",
       {{"Argument \"filter\" field \"code\": String cannot represent the value 2.", 1, 13, "filter"},
        {"Argument \"filter\": field \"CountryFilter.continent\" of required type \"String!\" was not provided.", 1,
         13, "filter"},
        {"Argument \"filter\": field \"CountryFilter.region\" of required type \"String!\" was not provided.", 1, 13,
         "filter"},
        {"Argument \"filter\": field \"zone\" is not defined by type \"CountryFilter\". Did you mean \"code\"?", 1, 22,
         "zone"}}},
      {"{ country(code: ____) { name } paint(color: ___, tags: \"__\") }", {}},
      {"query($c: Color = PINK) { paint(color: $c) }",
       {{"Default value of \"$c\": value \"PINK\" does not exist in the \"Color\" enum.", 1, 19, "PINK"}}},
  };
  run_cases(cases, &schema());
}

// A repeated operation, fragment or variable name is marked at the later definition: in "query($a:
// Int, $a: Int)" that is column 16, not 7. An undefined variable is reported once, at its first
// use, although $id appears in two arguments. The type of a variable is checked inside its list
// and non-null wrappers, so [Contry!] is marked on Contry alone.
TEST(GraphqlValidateTest, DocumentRules) {
  const std::vector<Case> cases{
      {"fragment A on Query { old }\nfragment A on Query { older }",
       {{"The document has no operation (query, mutation or subscription), only fragments.", 1, 1, "fragment"},
        {"The field \"Query.old\" is deprecated. No longer supported", 1, 23, "old"},
        {"There can be only one fragment named \"A\".", 2, 10, "A"},
        {"Fragment \"A\" is never used.", 2, 10, "A"},
        {"The field \"Query.older\" is deprecated. Use country.", 2, 23, "older"}}},
      {"fragment F on Color { x } { ...F }",
       {{"Fragment \"F\" cannot condition on non composite type \"Color\".", 1, 15, "Color"}}},
      {"{ a } query B { __typename }",
       {{"This anonymous operation must be the only defined operation (give every operation a name).", 1, 1, "{"},
        {"Cannot query field \"a\" on type \"Query\".", 1, 3, "a"}}},
      {"query A { __typename } query A { __typename }",
       {{"There can be only one operation named \"A\".", 1, 30, "A"}}},
      {"query($a: Int, $a: Int) { paint(tags: [$a]) }",
       {{"There can be only one variable named \"$a\".", 1, 16, "$a"}}},
      {"query($c: Country) { __typename }",
       {{"Variable \"$c\" is never used in operation.", 1, 7, "$c"},
        {"Variable \"$c\" cannot be of the output type \"Country\"; use a scalar, enum or input type.", 1, 11,
         "Country"}}},
      {"query($c: [Contry!]) { __typename }",
       {{"Variable \"$c\" is never used in operation.", 1, 7, "$c"},
        {"Unknown type \"Contry\". Did you mean \"Country\" or \"Color\"?", 1, 12, "Contry"}}},
      {"subscription S { __typename }",
       {{"The schema has no subscription type, so it does not support subscription operations.", 1, 1,
         "subscription"}}},
      {"query Q { country(code: $id) { name } paint(tags: [$id]) }",
       {{"Variable \"$id\" is not defined by operation \"Q\". Add it to the operation, e.g. (id: String).", 1, 25,
         "$id"}}},
      {"query Q($x: Int) { __typename }", {{"Variable \"$x\" is never used in operation \"Q\".", 1, 9, "$x"}}},
  };
  run_cases(cases, &schema());
}

TEST(GraphqlValidateTest, RulesThatRunWithoutASchema) {
  const std::vector<Case> cases{
      {"subscription { a b __typename }",
       {{"Subscription must select only one top level field.", 1, 1, "subscription"}}},
      {"subscription S { a __typename ...F }\nfragment F on S { b }", {}},
      {"{ anything @whatever { ... on Nothing { x(y: $v) } } }",
       {{"Variable \"$v\" is not defined by operation. Add it to the operation, e.g. (v: String).", 1, 46, "$v"}}},
      {"query { ...F }\nfragment F on T { a @include(if: $flag) }",
       {{"Variable \"$flag\" is not defined by operation. Add it to the operation, e.g. (flag: String).", 2, 34,
         "$flag"}}},
      {"query($flag: Boolean) { ...F }\nfragment F on T { ...G }\nfragment G on T { ...F a(x: $flag) }", {}},
      {"{ ...Missing }", {{"Unknown fragment \"Missing\".", 1, 6, "Missing"}}},
  };
  // With null in place of the schema, the unknown type names T, S and Nothing must pass
  // unreported.
  run_cases(cases, nullptr);
}

TEST(GraphqlValidateTest, SyntaxErrorsAndBlankDocuments) {
  // Variables that are not JSON go along with a blank query to show that they bring no diagnostic
  // when there is no document to check them against.
  auto blank = validate_operation(nullptr, " \n\t", "not json", "");
  EXPECT_FALSE(blank.syntax_ok);
  EXPECT_TRUE(blank.diagnostics.empty());

  const std::string query = "query {\n  a(\n}";
  // The Variables text is broken as well, yet one diagnostic is expected: a syntax error in the
  // query ends the work before variables are looked at, and leaves no operations and no selection.
  auto broken = validate_operation(&schema(), query, "{", "");
  ASSERT_EQ(broken.diagnostics.size(), 1U);
  EXPECT_EQ(broken.error_count, 1U);
  EXPECT_FALSE(broken.syntax_ok);
  EXPECT_TRUE(broken.operations.empty());
  EXPECT_FALSE(broken.selected.has_value());
  // Searching backwards from position 0 can match only at the start, so this tests the prefix.
  // What follows it is left open.
  EXPECT_EQ(broken.diagnostics[0].message.rfind("Syntax error: ", 0), 0U) << broken.diagnostics[0].message;
  EXPECT_EQ(broken.diagnostics[0].line, 3U);
  EXPECT_EQ(underlined(query, broken.diagnostics[0]), "}");
}

// A name that matches picks its operation. With a single operation the name does not matter, so
// "C" still selects A. With several, a name that matches none, a blank one or an empty one leaves
// the choice open rather than falling back on the first.
TEST(GraphqlValidateTest, SelectedOperation) {
  struct Row {
    std::string query;
    std::string name;
    // Index of the operation in document order, from 0; empty when none can be chosen.
    std::optional<std::uint32_t> selected;
  };
  const std::vector<Row> rows{
      {"query A { a } query B { b }", "B", 1},  {"query A { a }", "C", 0},
      {"query A { a } query B { b }", "C", {}}, {"query A { a } query B { b }", "  ", {}},
      {"{ a }", "", 0},                         {"{ a } query B { b }", "", {}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(validate_operation(nullptr, row.query, "", row.name).selected, row.selected) << row.query;
  }
}

// With no schema, the declared types of the variables still allow checks on built-in scalars. A
// missing required variable is marked on the opening brace, or with an empty underline when the
// text is empty. Template marks such as {{id}} are accepted both bare and inside a string, though
// the bare form is not JSON. In the last case two operations and no name leave nothing selected,
// so even "not json" goes unreported.
TEST(GraphqlValidateTest, VariablesRules) {
  const std::string one = "query Q($id: ID!) { a(id: $id) }";
  const std::vector<Case> cases{
      {one, {{"Variable \"$id\" of required type \"ID!\" was not provided. Add \"id\" to the Variables JSON.", 1, 1, "{"}},
       "{}"},
      {one, {{"Variable \"$id\" of required type \"ID!\" was not provided. Add \"id\" to the Variables JSON.", 1, 1, ""}},
       ""},
      {one,
       {{"\"extra\" is not a variable of operation \"Q\"; it is sent but unused.", 1, 13, "\"extra\""}},
       R"({"id": "x", "extra": 1})"},
      {one, {{"Variables must be a JSON object, e.g. {\"code\": \"NP\"}", 1, 1, "["}}, "[1]"},
      {one,
       {{"Variables are not valid JSON (line 2, column 9): ", 2, 8, " "}},
       "{\n  \"id\": }"},
      {one, {}, R"({"id": {{id}}})"},
      {one, {}, R"({"id": "{{id}}"})"},
      {one,
       {{"Variable \"$id\" got an invalid value: ID cannot represent 1.5", 1, 2, "\"id\""}},
       R"({"id": 1.5})"},
      {"query Q($id: ID!) { a(id: $id) } query R { b }", {}, "not json", ""},
  };
  for (const auto& c : cases) {
    const auto result = validate_operation(nullptr, c.query, c.variables, c.operation);
    // A copy, because the expected message may be completed below and the cases are const.
    auto expected = c.expected;
    // The reader's own error text follows the fixed prefix.
    if (!expected.empty() && expected[0].message.ends_with("): ") && !result.diagnostics.empty()) {
      // Only the fixed start and the place at the end of the reader's message are held to; the
      // wording between them may change without breaking the test.
      EXPECT_TRUE(result.diagnostics[0].message.starts_with(expected[0].message)) << result.diagnostics[0].message;
      EXPECT_TRUE(result.diagnostics[0].message.ends_with(" at line 2 column 9")) << result.diagnostics[0].message;
      // The checked message is put in as the expected one, so expect_diagnostics can still compare
      // count, place and underline without a second path for this case.
      expected[0].message = result.diagnostics[0].message;
    }
    expect_diagnostics(result, c.query, c.variables, expected, c.query + " / " + c.variables);
  }
}

// A Variables text that is not JSON is underlined on the one character just before the
// column the reader names: where the text went wrong, not where the reader noticed it.
TEST(GraphqlValidateTest, VariablesThatAreNotJsonUnderlineTheCharacterBeforeTheReadersColumn) {
  struct Row {
    std::string what;
    std::string variables;
    std::string reader_place;  //!< "(line L, column C)" as the message gives it
    // Offset from 0, while the reader's column counts from 1. On the first line, the character
    // before column 8 therefore has offset 6.
    std::uint32_t from;
    std::string underlined;
  };
  const std::vector<Row> rows{
      {"a member without a value", R"({"id": })", "(line 1, column 8)", 6, " "},
      {"a trailing comma", R"({"id": "x",})", "(line 1, column 12)", 10, ","},
      {"a member without its colon", R"({"id" "x"})", "(line 1, column 7)", 5, " "},
      {"the end of the text", R"({"id": "x")", "(line 1, column 10)", 8, "x"},
      {"a fault on a later line", "{\n  \"id\": }", "(line 2, column 9)", 9, " "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto result = validate_operation(nullptr, "query($id: ID) { a(id: $id) }", row.variables, "");
    ASSERT_EQ(result.diagnostics.size(), 1U);
    const auto& d = result.diagnostics[0];
    EXPECT_TRUE(d.message.starts_with("Variables are not valid JSON " + row.reader_place + ": ")) << d.message;
    EXPECT_EQ(d.from, row.from);
    // The underline is one character wide in every row, whatever the length of the faulty part.
    EXPECT_EQ(d.to, row.from + 1);
    EXPECT_EQ(underlined(row.variables, d), row.underlined);
  }
}

// Calls check_json_value directly, without a document, so the exact problem text is seen before
// validate_operation puts the name of a variable in front of it.
TEST(GraphqlValidateTest, JsonValuesAgainstTypes) {
  ValidationContext ctx;
  ctx.schema = &schema();
  // The context is filled by hand here, and the schema alone is not all of it: the index by name
  // goes with it, built from the same schema's types.
  ctx.types = index_types_by_name(schema().types);
  struct Row {
    std::string type;
    std::string json;
    // Empty when the value must be accepted; otherwise the whole text of the problem.
    std::optional<std::string> problem;
  };
  // The Int rows sit on both sides of the 32-bit limits, and 1.0 is refused although its value is
  // whole. A single 7 passes for [Int], as a list of one. Problems inside a value start with the
  // way to them: [1] for the second list item, "region: " for a field. One problem is returned at
  // a time, so {"zone": 1} names the unknown field and not the two required ones it also lacks. A
  // type name the schema does not have accepts anything.
  const std::vector<Row> rows{
      {"Int", "2147483647", {}},
      {"Int", "2147483648", "Int cannot represent 2147483648 (a 32-bit integer is expected)"},
      {"Int", "-2147483648", {}},
      {"Int", "-2147483649", "Int cannot represent -2147483649 (a 32-bit integer is expected)"},
      {"Int", "1.0", "Int cannot represent 1.0 (a 32-bit integer is expected)"},
      {"Int!", "\"___\"", {}},
      {"[String]!", "null", "expected a non-null [String], got null"},
      {"[Int]", "[1, \"x\"]", "[1]: Int cannot represent \"x\" (a 32-bit integer is expected)"},
      {"[Int]", "7", {}},
      {"Float", "true", "Float cannot represent true"},
      {"String", "5", "String cannot represent 5 (put it in quotes)"},
      {"Boolean", "\"yes\"", "Boolean cannot represent \"yes\" (use true or false)"},
      {"ID", "5", {}},
      {"ID", "5.5", "ID cannot represent 5.5"},
      {"Color", "3", "enum Color expects one of its values as a string, got 3"},
      {"Color", "\"GREN\"", "\"GREN\" is not a value of the Color enum. Did you mean \"GREEN\" or \"RED\"?"},
      {"CountryFilter", "[]", "CountryFilter expects an object, got []"},
      {"CountryFilter", R"({"zone": 1})", "field \"zone\" is not defined by CountryFilter. Did you mean \"code\"?"},
      {"CountryFilter", R"({"continent": "EU", "region": 5})", "region: String cannot represent 5 (put it in quotes)"},
      {"CountryFilter", R"({"continent": "EU"})", "field \"region\" of required type \"String!\" was not provided"},
      {"Unknown", "{}", {}},
  };
  for (const auto& row : rows) {
    // A row whose JSON or type text does not parse is a mistake in the table, so it stops the test
    // instead of passing for a verdict on the value.
    auto value = reader::parse_json_value(row.json);
    ASSERT_TRUE(value.has_value()) << row.json;
    auto type = parse_type_ref(row.type);
    ASSERT_TRUE(type.has_value()) << row.type;
    EXPECT_EQ(check_json_value(ctx, *value, *type), row.problem) << row.type << " " << row.json;
  }
  // Without a schema only the built-in scalars are judged.
  ValidationContext bare;
  // The context has neither schema nor index, so Color is just an unknown name and 3 passes, where
  // the table above refuses it as an enum value.
  EXPECT_EQ(check_json_value(bare, *reader::parse_json_value("3"), *parse_type_ref("Color")), std::nullopt);
  EXPECT_TRUE(check_json_value(bare, *reader::parse_json_value("3.5"), *parse_type_ref("Int")).has_value());
}

TEST(GraphqlValidateTest, SuggestionsKeepTheFiveClosest) {
  // Given out of order, to show the sorting. Five of them are one edit from "abc" and come out
  // alphabetically; "abxx" needs two edits and is the one left out.
  const std::vector<std::string_view> candidates{"abcf", "abcd", "abce", "abxx", "abcg", "abch"};
  EXPECT_EQ(suggestion_suffix("abc", candidates),
            " Did you mean \"abcd\", \"abce\", \"abcf\", \"abcg\" or \"abch\"?");
  // The limit depends on more than the number of edits: "ba" is two single-letter edits from "ab"
  // and is not offered, while "name" is also two from "nmae" in the next check and is. There
  // "names", at three, falls away.
  EXPECT_EQ(suggestion_suffix("ab", {"ba", "abc", "xy"}), " Did you mean \"abc\"?");
  EXPECT_EQ(suggestion_suffix("nmae", {"name", "names"}), " Did you mean \"name\"?");
  EXPECT_EQ(suggestion_suffix("NAME", {"name"}), " Did you mean \"name\"?");
  // Counts characters, not bytes, and ignores case beyond ASCII: Ä equals ä and B equals b, which
  // leaves C against d as the one edit.
  EXPECT_EQ(name_distance("ÄBC", "äbd"), 1U);
  // With nothing to suggest the suffix is empty, so it can be appended to a message without a
  // test.
  EXPECT_EQ(did_you_mean_suffix({}), "");
}

TEST(GraphqlValidateTest, UnderlinesCountCharactersAndUtf16Units) {
  // An emoji (two UTF-16 units, one character) before the fault.
  const std::string plain = "{ x: bad }";
  // The emoji takes four bytes in UTF-8 and two UTF-16 units, against one of each for the letter
  // in the ASCII twin. Offsets in bytes would differ by 3; the checks below ask for 1.
  const std::string emoji = "# \xF0\x9F\x98\x80\n{ x: bad }";
  const std::string ascii = "# a\n{ x: bad }";
  const auto a = validate_operation(&schema(), ascii, "", "");
  const auto e = validate_operation(&schema(), emoji, "", "");
  ASSERT_EQ(a.diagnostics.size(), 1U);
  ASSERT_EQ(e.diagnostics.size(), 1U);
  EXPECT_EQ(e.diagnostics[0].from, a.diagnostics[0].from + 1);
  EXPECT_EQ(e.diagnostics[0].to, a.diagnostics[0].to + 1);
  // Here the emoji is on the same line as the fault, so column and offset part ways: the offset
  // moves on by one unit, but the column is the same as with a plain "e", since it counts
  // characters.
  const std::string on_line = "query Q { a(x: \"\xF0\x9F\x98\x80\") bad: b(y: $v) }";
  const std::string without = "query Q { a(x: \"e\") bad: b(y: $v) }";
  const auto w = validate_operation(nullptr, on_line, "", "");
  const auto n = validate_operation(nullptr, without, "", "");
  ASSERT_EQ(w.diagnostics.size(), 1U);
  ASSERT_EQ(n.diagnostics.size(), 1U);
  EXPECT_EQ(w.diagnostics[0].from, n.diagnostics[0].from + 1);
  EXPECT_EQ(w.diagnostics[0].to, n.diagnostics[0].to + 1);
  EXPECT_EQ(w.diagnostics[0].column, n.diagnostics[0].column);

  // A tab before a field, and before a Variables fault.
  const std::string tabbed = "{\n\tcontry(code: 1) { name }\n}";
  const auto t = validate_operation(&schema(), tabbed, "", "");
  ASSERT_EQ(t.diagnostics.size(), 1U);
  // A tab counts as one column and is not widened to a tab stop, so the field right after it is at
  // column 2.
  EXPECT_EQ(t.diagnostics[0].column, 2U);
  EXPECT_EQ(underlined(tabbed, t.diagnostics[0]), "contry");
  const std::string vars = "{\n\t\"id\": }";
  const auto v = validate_operation(nullptr, "query($id: ID) { a(id: $id) }", vars, "");
  ASSERT_EQ(v.diagnostics.size(), 1U);
  EXPECT_EQ(underlined(vars, v.diagnostics[0]), " ");

  // Non-ASCII before a Variables fault: the reader counts bytes, the underline still lands.
  const std::string accented = "{\"a\": \"\xC3\xA9\xC3\xA9\", \"id\": }";
  const auto x = validate_operation(nullptr, "query($id: ID) { a(id: $id) }", accented, "");
  ASSERT_EQ(x.diagnostics.size(), 1U);
  // The reader's column 21 is in bytes. Each of the two accented letters takes two bytes, so the
  // blank before the brace is byte 20 but character 18, hence column 18 and offsets 17 to 18.
  EXPECT_TRUE(x.diagnostics[0].message.starts_with("Variables are not valid JSON (line 1, column 21): "))
      << x.diagnostics[0].message;
  EXPECT_EQ(x.diagnostics[0].column, 18U);
  EXPECT_EQ(x.diagnostics[0].from, 17U);
  EXPECT_EQ(x.diagnostics[0].to, 18U);
  // A text cut short after two non-ASCII characters: the reader's column falls inside the
  // last one, and the underline is the whole character before it.
  const std::string cut = "{\"id\": \"\xC3\xA9\xC3\xA9";
  const auto y = validate_operation(nullptr, "query($id: ID) { a(id: $id) }", cut, "");
  ASSERT_EQ(y.diagnostics.size(), 1U);
  // Eight ASCII characters come first, so the accented letters have offsets 8 and 9. The reader's
  // column lies within the second, and the mark covers the whole first one, from 8 to 9, without
  // splitting a character.
  EXPECT_EQ(y.diagnostics[0].from, 8U);
  EXPECT_EQ(y.diagnostics[0].to, 9U);
}

TEST(GraphqlValidateTest, RepeatsAreDroppedAndCountsKept) {
  // The same unknown fragment spread twice at one place is reported once.
  const auto r = validate_operation(nullptr, "query($a: Int) { a(x: $b, y: $b) }", "", "");
  ASSERT_EQ(r.diagnostics.size(), 2U);
  EXPECT_EQ(r.error_count, 1U);
  EXPECT_EQ(r.warning_count, 1U);
}

TEST(GraphqlValidateTest, ErrorObjectsLeaveOutWarnings) {
  // Gives one diagnostic of each kind: the unused $a is a warning and must be missing from the
  // result, while the undefined $b is an error and stays.
  const auto r = validate_operation(nullptr, "query($a: Int) { a(x: $b) }", "", "");
  const auto errors = graphql_error_object(r.diagnostics);
  ASSERT_EQ(errors.size(), 1U);
  // Compared as text, so the order of the keys matters as well: message comes before locations,
  // where a plain nlohmann::json object would sort them the other way. Column 23 is the place of
  // $b in the query.
  EXPECT_EQ(errors[0].dump(),
            R"({"message":"Variable \"$b\" is not defined by operation. Add it to the operation, e.g. (b: String).",)"
            R"("locations":[{"line":1,"column":23}]})");
}

// The operation spreads F0, F0 spreads F1, and so on to F4999. One nested call per fragment would
// go 5000 deep, which is what the test guards against.
TEST(GraphqlValidateTest, LongFragmentChainsDoNotDeepenTheStack) {
  std::string query = "query($v: Int) { ...F0 }\n";
  constexpr int kCount = 5000;
  for (int i = 0; i < kCount; ++i) {
    query += "fragment F" + std::to_string(i) + " on T { a";
    if (i + 1 < kCount) query += " ...F" + std::to_string(i + 1);
    else query += "(x: $v)";
    query += " }\n";
  }
  const auto r = validate_operation(nullptr, query, "", "");
  EXPECT_TRUE(r.syntax_ok);
  EXPECT_TRUE(r.diagnostics.empty()) << r.diagnostics.front().message;
}

}  // namespace
}  // namespace corvanite
