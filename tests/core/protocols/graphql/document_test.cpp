// The GraphQL parser and the text routines around it: masking, positions, failure texts,
// operation listing, type references and the value printer.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocols/graphql/document/graphql_document.h"
#include "core/protocols/graphql/document/parser.h"
#include "core/protocols/graphql/document/template_mask.h"
#include "core/protocols/graphql/document/type_ref_text.h"
#include "core/protocols/graphql/document/value_printer.h"

namespace corvanite {
namespace {

// Masking replaces a placeholder by the same number of bytes, so that the text parses and
// positions found in it also hold for the original.
TEST(GraphqlMaskTemplates, KeepsLengthAndMasksOnlyWholePlaceholders) {
  struct Case {
    std::string text;
    // When set, a placeholder outside a string turns into a quoted string to keep the JSON valid:
    // the six bytes of "{{id}}" become two quotes around four underscores. Inside a string it
    // becomes plain underscores, as quotes there would end the string.
    bool json;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"{ a(id: {{id}}) }", false, "{ a(id: ______) }"},
      {"query {{name}} { a }", false, "query ________ { a }"},
      {"{{a\nb}}", false, "{{a\nb}}"},            // split over two lines
      {"{{a{b}}", false, "{{a{b}}"},              // an opening brace inside
      {"{{ never closed", false, "{{ never closed"},
      {R"({"id": {{id}}})", true, R"({"id": "____"})"},
      {R"({"id": "x{{id}}"})", true, R"({"id": "x______"})"},
      {R"({"a": "q\"{{x}}"})", true, R"({"a": "q\"_____"})"},     // an escaped quote keeps the string open
      {R"({"a": "\\", "b": {{x}}})", true, R"({"a": "\\", "b": _____})"},  // only one byte looked at
      {"{{x}}", true, "\"___\""},
  };
  for (const auto& c : cases) {
    const std::string masked = mask_templates(c.text, c.json);
    EXPECT_EQ(masked, c.expected) << c.text;
    // Checks the length rule on its own, also for the rows where nothing is masked.
    EXPECT_EQ(masked.size(), c.text.size());
  }
}

TEST(GraphqlParser, GivesStartPositionsOfEveryNodeKind) {
  // The line breaks, the tab and the blanks fix the positions below, so any change to this text
  // moves them.
  const std::string text =
      "# comment\n"
      "query Q($id: ID! = 1 @d) @op {\n"
      "\tuser(id: $id) { ...F ... on User @skip(if: true) { name } }\n"
      "}\n"
      "fragment F on User { \xC3\xA9: id }\n";
  // "é" is no name character: the last line fails, so parse the document without it first.
  auto doc = parse_executable_document(text.substr(0, text.find("fragment")) + "fragment F on User { id }\n");
  ASSERT_TRUE(doc) << doc.error().report;
  ASSERT_EQ(doc->definitions.size(), 2u);
  const auto& op = std::get<GraphqlOperation>(doc->definitions[0]);
  EXPECT_EQ(op.position, (GraphqlPosition{2, 1}));
  // A variable starts at its "$" and a directive at its "@". Access through at() makes a missing
  // node fail the test with an exception instead of reading out of bounds.
  EXPECT_EQ(op.variables.at(0).position, (GraphqlPosition{2, 9}));
  EXPECT_EQ(op.variables.at(0).directives.at(0).position, (GraphqlPosition{2, 22}));
  EXPECT_EQ(op.directives.at(0).position, (GraphqlPosition{2, 26}));
  const auto& user = op.selections.at(0);
  EXPECT_EQ(user.position, (GraphqlPosition{3, 2}));  // a tab counts as one character
  EXPECT_EQ(user.selections.at(0).kind, GraphqlSelection::Kind::FragmentSpread);
  // A spread starts at its first dot, not at the fragment's name.
  EXPECT_EQ(user.selections.at(0).position, (GraphqlPosition{3, 18}));
  EXPECT_EQ(user.selections.at(1).kind, GraphqlSelection::Kind::InlineFragment);
  EXPECT_EQ(user.selections.at(1).position, (GraphqlPosition{3, 23}));
  EXPECT_EQ(user.selections.at(1).directives.at(0).position, (GraphqlPosition{3, 35}));
  EXPECT_EQ(std::get<GraphqlFragment>(doc->definitions[1]).position, (GraphqlPosition{5, 1}));

  auto bad = parse_executable_document(text);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().position, (GraphqlPosition{5, 22}));
  // The report has up to three lines: the place, what was found and what was expected. The
  // character is named by its code point although it takes two bytes.
  EXPECT_EQ(bad.error().report, "Parse error at 5:22\nUnexpected character: U+00E9\nExpected a name, a value or a punctuator");
}

TEST(GraphqlParser, ColumnsCountCharactersNotBytes) {
  auto doc = parse_executable_document("{ a(s: \"\xF0\x9F\x98\x80\xC3\xA9\") b }");
  ASSERT_TRUE(doc);
  // The emoji and "é" count as one column each, which puts b at 14. Counting bytes would give 18,
  // and UTF-16 units 15.
  EXPECT_EQ(std::get<GraphqlOperation>(doc->definitions[0]).selections.at(1).position, (GraphqlPosition{1, 14}));
}

TEST(GraphqlParser, FailureTextsNameThePlaceAndWhatWasExpected) {
  struct Case {
    std::string text;
    std::string report;
  };
  const std::vector<Case> cases{
      {"", "Parse error at 1:1\nUnexpected <EOF>\nExpected query, mutation, subscription, fragment or {"},
      {"# only a comment\n", "Parse error at 2:1\nUnexpected <EOF>\nExpected query, mutation, subscription, fragment or {"},
      {"{ a", "Parse error at 1:4\nUnexpected <EOF>\nExpected Name"},
      {"query Q(", "Parse error at 1:9\nUnexpected <EOF>\nExpected \"$\""},
      {"{ a(x: \"open) }", "Parse error at 1:16\nUnterminated string.\nExpected a closing \""},
      {"{ a(x: \"\\q\") }", "Parse error at 1:9\nInvalid character escape sequence: \"\\q\"."},
      {"{ a(x: 01) }", "Parse error at 1:9\nInvalid number, unexpected digit after 0: \"1\"."},
      {"{ a(x: 1.) }", "Parse error at 1:10\nInvalid number, expected digit but got: \")\"."},
      {"{ a(x: 'b') }", "Parse error at 1:8\nUnexpected single quote character ('), did you mean to use a double quote (\")?"},
      {"query ($v: Int = $w) { a }", "Parse error at 1:18\nUnexpected variable \"$w\" in constant value.\nExpected a constant value"},
      {"fragment on on T { a }", "Parse error at 1:10\nUnexpected Name \"on\"\nExpected a fragment name"},
      {"type Query { a: Int }", "Parse error at 1:1\nUnexpected Name \"type\"\nExpected an operation or a fragment (type definitions belong in a schema)"},
      {"\"desc\" query { a }", "Parse error at 1:1\nUnexpected description, descriptions are supported only on type definitions."},
      {"{ a }\r\n\r\n}", "Parse error at 3:1\nUnexpected \"}\"\nExpected query, mutation, subscription, fragment or {"},
  };
  for (const auto& c : cases) {
    auto r = parse_executable_document(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().report, c.report) << c.text;
  }
}

TEST(GraphqlParser, NestingStopsAtFiftyLevels) {
  auto nested = [](std::size_t depth) {
    // The text before the brackets is 17 characters long, so the 51st "[" stands at column 68, the
    // position reported below.
    return "query ($v: Int = " + std::string(depth, '[') + std::string(depth, ']') + ") { a }";
  };
  EXPECT_TRUE(parse_executable_document(nested(50)));
  auto deep = parse_executable_document(nested(51));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().report,
            "Parse error at 1:68\nNesting deeper than 50 levels\n"
            "Expected at most 50 nested selection sets, lists, objects or list types");

  auto types = [](std::size_t depth) {
    return "query ($v: " + std::string(depth, '[') + "Int" + std::string(depth, ']') + ") { a }";
  };
  EXPECT_TRUE(parse_executable_document(types(50)));
  EXPECT_FALSE(parse_executable_document(types(51)));

  // The first brace is level 1 and the loop adds 49, which reaches the limit of 50 exactly. The
  // text that must fail also closes all its braces, so depth is its only error.
  std::string selections = "{ a";
  for (int i = 0; i < 49; ++i) selections += " { a";
  EXPECT_TRUE(parse_executable_document(selections + std::string(50, '}')));
  EXPECT_FALSE(parse_executable_document(selections + " { a" + std::string(51, '}')));
}

TEST(GraphqlParser, HostileNestingFailsCleanly) {
  // Lists, objects and a mix of both. The depth limit has to stop the parser before 100000 levels
  // of recursion use up the stack, and the nesting error has to come before the one about the
  // missing closers.
  for (const char* open : {"[", "{a:", "[{a:"}) {
    std::string text = "{ f(x: ";
    for (int i = 0; i < 100000; ++i) text += open;
    auto r = parse_executable_document(text);
    ASSERT_FALSE(r) << open;
    EXPECT_NE(r.error().report.find("Nesting deeper than 50 levels"), std::string::npos) << r.error().report;
  }
  // Selection sets and list types in a schema document nest by other routes than values and need
  // the same limit.
  EXPECT_FALSE(parse_executable_document(std::string(100000, '{')));
  EXPECT_FALSE(parse_schema_document("type Q { a: " + std::string(100000, '[') + " }"));
}

TEST(GraphqlParser, StringValuesResolveEscapesAndBlockIndentation) {
  struct Case {
    std::string literal;
    std::string value;
  };
  // In block strings the first line keeps its own blanks and does not count towards the common
  // indent: "x", "  y", "    z" lose two blanks each after the first line. Blank lines at the
  // start and end are dropped, and "\r\n" and "\r" become "\n". The braced escape and the
  // surrogate pair both give the same four bytes.
  const std::vector<Case> cases{
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u00e9\u{1F600}\uD83D\uDE00")", "\xC3\xA9\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
      {R"("""  a""")", "  a"},
      {"\"\"\"\n    first\n      second\n    \n\"\"\"", "first\n  second"},
      {"\"\"\"x\n  y\n    z\"\"\"", "x\ny\n  z"},
      {R"("""esc \""" end""")", "esc \"\"\" end"},
      {"\"\"\"\r\n a\r b\n\"\"\"", "a\nb"},
      {"\"\"\"\t\n\t\"\"\"", ""},
  };
  for (const auto& c : cases) {
    auto v = parse_graphql_value(c.literal);
    ASSERT_TRUE(v) << c.literal << ": " << v.error().report;
    EXPECT_EQ(v->kind, GraphqlValue::Kind::String);
    EXPECT_EQ(v->text, c.value) << c.literal;
  }
  // A code point above U+10FFFF, half a surrogate pair, too few digits and empty braces.
  for (const char* bad : {R"("\u{110000}")", R"("\uD83D")", R"("\u12")", R"("\u{}")"}) {
    auto v = parse_graphql_value(bad);
    ASSERT_FALSE(v) << bad;
    EXPECT_NE(v.error().report.find("Invalid Unicode escape sequence"), std::string::npos) << v.error().report;
  }
}

TEST(GraphqlValuePrinter, WritesOneLineLiterals) {
  struct Case {
    std::string literal;
    std::string printed;
  };
  // Spacing and commas are normalised, while numbers, enum values and variables are written as
  // they were read. A block string comes out as a quoted one after its indent is removed, with the
  // line break as "\n". Control characters return to four-digit escapes with capital letters.
  const std::vector<Case> cases{
      {"[1, 2]", "[1, 2]"},
      {"{first: 10 , after:\"x\"}", "{first: 10, after: \"x\"}"},
      {"[[], {}, null, true, RED, $v, -1.5e3]", "[[], {}, null, true, RED, $v, -1.5e3]"},
      {"\"\"\"line\n  two\"\"\"", "\"line\\ntwo\""},
      {R"("q\" \\ \u0001 \u007F \u0085")", R"("q\" \\ \u0001 \u007F \u0085")"},
  };
  for (const auto& c : cases) {
    auto v = parse_graphql_value(c.literal);
    ASSERT_TRUE(v) << c.literal;
    EXPECT_EQ(print_graphql_value(*v), c.printed);
  }
}

TEST(GraphqlDocument, MasksPlaceholdersAndListsOperations) {
  // Placeholders are masked before parsing, so "{{op}}" becomes a name of six underscores, and
  // "{{d}}" is read as an enum value of five, which appears below as the default.
  auto doc = parse_graphql_document(
      "query {{op}}($a: Int = {{d}}, $b: [ID!]!, $c: String! = \"x\", $e: Int!) { a }\n"
      "mutation M { b }\n{ c }\nfragment F on T { d }\nsubscription S { e }");
  ASSERT_TRUE(doc);
  const auto ops = list_graphql_operations(*doc);
  // Four of the five definitions: the fragment is not listed, but its line still counts for the
  // operation after it.
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[0].name, "______");
  EXPECT_EQ(ops[0].kind, GraphqlOperationKind::Query);
  EXPECT_EQ(ops[0].line, 1u);
  // The third value is true only for a non-null type without a default, so c with String! and "x"
  // gives false.
  const std::vector<GraphqlVariableInfo> vars{
      {"a", "Int", false, "_____"},
      {"b", "[ID!]!", true, std::nullopt},
      {"c", "String!", false, "\"x\""},
      {"e", "Int!", true, std::nullopt},
  };
  EXPECT_EQ(ops[0].variables, vars);
  EXPECT_EQ(ops[1].name, "M");
  EXPECT_EQ(ops[1].kind, GraphqlOperationKind::Mutation);
  // An anonymous operation has no name at all, not an empty one.
  EXPECT_EQ(ops[2].name, std::nullopt);
  EXPECT_EQ(ops[2].line, 3u);
  EXPECT_EQ(ops[3].kind, GraphqlOperationKind::Subscription);
  EXPECT_EQ(ops[3].line, 5u);

  auto fragments = parse_graphql_document("fragment F on T { a }");
  ASSERT_TRUE(fragments);
  EXPECT_TRUE(list_graphql_operations(*fragments).empty());

  auto split = parse_graphql_document("{ a(x: {{a\nb}}) }");
  ASSERT_FALSE(split);
  // A placeholder split over two lines is not masked: the first brace opens an object, and the
  // second stands where a field name must come. The message joins the report's last two lines with
  // "; ", and the place is kept separately.
  EXPECT_EQ(split.error().message, "Unexpected \"{\"; Expected Name");
  EXPECT_EQ(split.error().position, (GraphqlPosition{1, 9}));
}

TEST(GraphqlParseErrorText, SummaryAndPosition) {
  struct Case {
    std::string failure;
    std::string message;
    std::optional<GraphqlPosition> position;
  };
  // The summary drops the first line if others follow and joins the rest with "; "; blank lines at
  // the end do not count, so the second row keeps its only line. A position needs both numbers,
  // and each must fit 32 bits: 4294967295 is accepted, 4294967296 is not. A letter after the
  // column does no harm, but a third number means no position.
  const std::vector<Case> cases{
      {"query parse error: Parse error at 2:5\nUnexpected <EOF>\nExpected Name", "Unexpected <EOF>; Expected Name",
       GraphqlPosition{2, 5}},
      {"  query parse error: Parse error at 1:1  \r\n\r\n", "query parse error: Parse error at 1:1", GraphqlPosition{1, 1}},
      {"no position here\nsecond", "second", std::nullopt},
      {"x at 3:\nsecond", "second", std::nullopt},
      {"x at 3", "x at 3", std::nullopt},
      {"x at 1:2:3", "x at 1:2:3", std::nullopt},
      {"x at 4294967296:1", "x at 4294967296:1", std::nullopt},
      {"x at 4294967295:7z", "x at 4294967295:7z", GraphqlPosition{4294967295u, 7}},
  };
  for (const auto& c : cases) {
    // The two functions are checked separately, because a text can have a summary but no position.
    EXPECT_EQ(summarize_parse_error(c.failure), c.message) << c.failure;
    EXPECT_EQ(parse_error_position(c.failure), c.position) << c.failure;
  }
}

TEST(GraphqlTypeRefText, ReadsAndWritesTypeReferences) {
  // Blanks are dropped, and reading is looser than the GraphQL grammar: a name may start with a
  // digit and "!" may repeat. Empty text, an empty or unclosed list, a hyphen and a lone "!" give
  // no type.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"[ID!]!", "[ID!]!"},   {" [ ID ! ] ! ", "[ID!]!"}, {"1x", "1x"},   {"Int!!", "Int!!"},
      {"", std::nullopt},     {"[]", std::nullopt},       {"[Int", std::nullopt}, {"a-b", std::nullopt},
      {"!", std::nullopt},    {"[[[Int]]]", "[[[Int]]]"},
  };
  for (const auto& [text, expected] : cases) {
    const auto type = parse_type_ref(text);
    EXPECT_EQ(type ? std::optional(type_ref_text(*type)) : std::nullopt, expected) << text;
  }
  const auto twice = parse_type_ref("Int!!");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->kind, GraphqlTypeRef::Kind::NonNull);
  // A wrapper keeps its inner type as the first element of "of", so "Int!!" is two non-null layers
  // around Int.
  EXPECT_EQ(twice->of.at(0).kind, GraphqlTypeRef::Kind::NonNull);
  // Goes through the outer non-null, the list and the inner non-null down to the name.
  EXPECT_EQ(parse_type_ref("[ID!]!")->named_type(), "ID");
}

}  // namespace
}  // namespace corvanite
