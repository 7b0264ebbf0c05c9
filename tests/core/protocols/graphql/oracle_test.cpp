// The parser and the schema builders against graphql-js 16 on real inputs: the corpus's
// GraphQL queries, the standard introspection query, the printed SDL of four real APIs,
// every prefix of a dozen of them, and a table of string literals.

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/protocols/graphql/document/parser.h"
#include "core/protocols/graphql/schema/introspection_json.h"
#include "core/protocols/graphql/schema/schema_from_introspection.h"
#include "core/protocols/graphql/schema/schema_from_sdl.h"
#include "core/protocols/graphql/schema/schema_info.h"
#include "tests/core/protocols/graphql/graphql_oracle.h"

namespace corvanite {
namespace {

using namespace testing_graphql;
using Json = nlohmann::json;

// The order counts: PrintedSchemasAndTheirPrefixesAgree cuts its prefixes from sdls.back(), which
// is the SDL of the last name here.
const char* const kIntrospections[] = {
    "graphql-voyager__github_introspection.json",
    "graphql-voyager__shopify_introspection.json",
    "graphql-voyager__swapi_introspection.json",
    "graphql-voyager__yelp_introspection.json",
};

// Skips a test when the corpus is absent but fails it when graphql-js is, and holds the comparison
// the parser tests share: a list of texts goes to graphql-js in one node run and to our parser one
// by one.
class GraphqlOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!corpus_present()) GTEST_SKIP() << "the shared corpus is not beside the source tree (../shared/corpus)";
    ASSERT_TRUE(oracle_present()) << "graphql-js is missing: run scripts/install-deps (tests/oracles)";
  }

  static std::vector<std::string> corpus_queries() {
    // CORVANITE_SOURCE_DIR is joined to its neighbours as a string literal at compile time, so the
    // macro has to stay a quoted literal. The script prints one JSON array of strings.
    const Json queries = Json::parse(run_command("python3 '" CORVANITE_SOURCE_DIR
                                                 "/tests/oracles/corpus_graphql_queries.py' '" +
                                                 corpus_dir().string() + "'"));
    return queries.get<std::vector<std::string>>();
  }

  static std::string introspection_path(const char* name) {
    return (corpus_dir() / "graphql" / "introspection" / name).string();
  }

  //! Our outcome per text: null when accepted, else [line, column].
  template <class Parse>
  static void expect_same_outcomes(const std::vector<std::string>& texts, Parse parse, std::size_t& rejected) {
    const Json reference = run_oracle("parse", Json(texts).dump());
    // A failed ASSERT returns from this helper alone, so the calling test goes on to its own check
    // of `rejected`.
    ASSERT_EQ(reference.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const auto ours = parse(texts[i]);
      const Json& theirs = reference[i];
      if (theirs.is_null()) {
        // The streamed part is evaluated only when the expectation fails, so error() is not
        // touched on a parse that succeeded.
        EXPECT_TRUE(ours.has_value()) << "graphql-js accepts, we reject:\n" << texts[i] << "\n" << ours.error().report;
        continue;
      }
      // Counts what graphql-js rejects, whatever our parser did. The callers use the number to
      // show that the inputs were of the kind they meant to test.
      ++rejected;
      if (ours.has_value()) {
        ADD_FAILURE() << "graphql-js rejects (" << theirs[2] << "), we accept:\n" << texts[i];
        continue;
      }
      // A rejection arrives as [line, column, message]: the first two must match exactly, the
      // message is shown for reading and not compared.
      EXPECT_EQ(ours.error().position.line, theirs[0].get<std::uint32_t>()) << texts[i] << "\n" << theirs[2];
      EXPECT_EQ(ours.error().position.column, theirs[1].get<std::uint32_t>()) << texts[i] << "\n" << theirs[2];
    }
  }
};

// The empty text is included and the whole text is not: "{ a }" gives "", "{", "{ ", "{ a" and "{
// a ".
std::vector<std::string> prefixes_of(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t n = 0; n < text.size(); ++n) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, and a cut in front of one would split
    // it. For the two bytes C3 A9, the cut before C3 is kept and the one before A9 is left out.
    if ((static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) continue;  // whole characters only
    out.push_back(text.substr(0, n));
  }
  return out;
}

TEST_F(GraphqlOracle, ExecutableDocumentsAndTheirPrefixesAgree) {
  std::vector<std::string> documents = corpus_queries();
  // The loop below reads twelve documents back from the end, so a shorter list would make its
  // index wrap around.
  ASSERT_GE(documents.size(), 12u);
  documents.push_back(run_oracle("introspection-query").get<std::string>());
  std::size_t rejected = 0;
  expect_same_outcomes(documents, parse_executable_document, rejected);
  // Agreement alone would also hold if both parsers rejected a query; a count of zero shows that
  // graphql-js accepted them.
  EXPECT_EQ(rejected, 0u) << "every real query parses";

  // Every prefix of a dozen of them: nearly all fail, and at graphql-js's line and column.
  std::vector<std::string> prefixes;
  for (std::size_t i = 0; i < 12; ++i) {
    // Counting from the end takes the introspection query first, as it was pushed last, and then
    // the last eleven corpus queries.
    const auto more = prefixes_of(documents[documents.size() - 1 - i]);
    prefixes.insert(prefixes.end(), more.begin(), more.end());
  }
  // The helper only adds to the counter, so a second comparison needs it set back to zero.
  rejected = 0;
  expect_same_outcomes(prefixes, parse_executable_document, rejected);
  EXPECT_GT(rejected, prefixes.size() / 2);
}

TEST_F(GraphqlOracle, PrintedSchemasAndTheirPrefixesAgree) {
  std::vector<std::string> sdls;
  for (const char* name : kIntrospections) {
    sdls.push_back(run_oracle("client-sdl", read_file(introspection_path(name))).get<std::string>());
  }
  std::size_t rejected = 0;
  expect_same_outcomes(sdls, parse_schema_document, rejected);
  EXPECT_EQ(rejected, 0u);
  // The smallest schema's first 4,000 characters, cut at every character.
  const std::string head = sdls.back().substr(0, 4000);
  rejected = 0;
  expect_same_outcomes(prefixes_of(head), parse_schema_document, rejected);
  EXPECT_GT(rejected, 0u);
}

TEST_F(GraphqlOracle, BrokenDocumentsFailAtTheSamePlace) {
  const std::vector<std::string> texts{
      "{ a(x: \"\\u{110000}\") }", "{ a(x: \"\\uD800\") }",  "{ a(x: 1.5e) }",     "{ a(x: 0x1) }",
      "{ a(x: -) }",              "{ a(x: 12a) }",           "{ a(x: \"a\nb\") }",   "{ a(x: \"\"\"a) }",
      "{ a ..b }",                "{ ... on { a } }",        "query ($v: [Int) { a }", "{ a @ }",
      "{ a }\n\t?",               "\xEF\xBB\xBF{ a }, ",      "query Q { a } Q",       "{ a(b: {c: $d}) }",
      "{\r\n  a(x: \"\\x\")\r\n}", "mutation ($v: Int = $w) { a }", "{ a(x: \"\\u12\") }", "fragment F on T",
  };
  std::size_t rejected = 0;
  expect_same_outcomes(texts, parse_executable_document, rejected);
  // The floor is 15 of 20 because the list also holds valid texts, such as the one with a byte
  // order mark in front and a comma behind, both of which GraphQL ignores.
  EXPECT_GE(rejected, 15u);
}

TEST_F(GraphqlOracle, StringValuesAgree) {
  // The block strings try the indentation rule: the first line does not count towards the common
  // indent, so x, two spaces and y, four spaces and z lose two spaces per later line and become
  // "x", "y", "  z". Blank lines at either end are dropped.
  const std::vector<std::string> literals{
      R"("plain")", R"("a\"b\\c\/d\b\f\n\r\t")", R"("\u00e9\u{1F600}\uD83D\uDE00\u{0}")",
      "\"\"\"\n    first\n      second\n    \n\"\"\"", "\"\"\"x\n  y\n    z\"\"\"", R"("""esc \""" end""")",
      "\"\"\"\r\n a\r b\n\"\"\"", "\"\"\"\t\n\t\"\"\"", "\"\"\"  \n\n  lead\n   \"\"\"", "\"\xC3\xA9\xE2\x9C\x93\"",
      "\"\"\"\\n stays \\u0041\"\"\"", "\"tab\there\"",
  };
  const Json reference = run_oracle("string-values", Json(literals).dump());
  for (std::size_t i = 0; i < literals.size(); ++i) {
    auto ours = parse_graphql_value(literals[i]);
    ASSERT_TRUE(ours) << literals[i];
    // get<std::string>() throws on any other JSON type, so a literal that graphql-js gave no
    // string for has to stop the test here.
    ASSERT_TRUE(reference[i].is_string()) << literals[i];
    EXPECT_EQ(ours->text, reference[i].get<std::string>()) << literals[i];
  }
}

//! What the two roads can both carry: `__` types, the built-in directives and default
//! deprecation reasons left out, implementations of interfaces as sets.
GraphqlSchema comparable(GraphqlSchema s) {
  std::erase_if(s.types, [](const GraphqlTypeInfo& t) { return t.name.starts_with("__"); });
  static const std::set<std::string> kBuiltIn{"include", "skip", "deprecated", "specifiedBy", "oneOf"};
  std::erase_if(s.directives, [](const GraphqlDirectiveInfo& d) { return kBuiltIn.contains(d.name); });
  auto reason = [](auto& item) {
    // graphql-js prints this default reason as a bare @deprecated, so SDL cannot tell a reason
    // given in these words from one left out.
    if (item.deprecation_reason == "No longer supported") item.deprecation_reason.reset();
  };
  static const std::set<std::string> kScalars{"Int", "Float", "String", "Boolean", "ID"};
  for (auto& t : s.types) {
    if (kScalars.contains(t.name)) t.description.reset();  // printed SDL leaves the built-in scalars out
    for (auto& f : t.fields) reason(f);
    for (auto& v : t.enum_values) reason(v);
    // Unions are not sorted, so a difference in the order of their members still shows.
    if (t.kind == GraphqlTypeKind::Interface) std::sort(t.possible_types.begin(), t.possible_types.end());
  }
  return s;
}

//! The top-level definitions of printed SDL, sorted and joined again.
std::string sorted_blocks(const std::string& sdl) {
  std::vector<std::string> blocks;
  std::size_t start = 0;
  while (start < sdl.size()) {
    std::size_t end = start;
    // A blank line followed by a space lies inside a definition, between indented fields, and is
    // passed over. In "type A {\n  a: Int\n\n  b: Int\n}\n\ntype B" the first blank line is
    // skipped and the second, followed by "t", ends the block.
    while (true) {
      end = sdl.find("\n\n", end);
      if (end == std::string::npos || (end + 2 < sdl.size() && sdl[end + 2] != ' ')) break;
      end += 2;
    }
    if (end == std::string::npos) end = sdl.size();
    blocks.push_back(sdl.substr(start, end - start));
    // After the last block `end` is the size of the text, so this goes past it and ends the loop.
    start = end + 2;
  }
  std::sort(blocks.begin(), blocks.end());
  std::string out;
  for (const auto& b : blocks) out += b + "\n\n";
  return out;
}

// std::stoul stops at the line feed jq prints after the number. The filter stands in single quotes
// for the shell and so must not contain one.
std::size_t jq_count(const std::string& filter, const std::string& path) {
  return std::stoul(run_command("jq '" + filter + "' '" + path + "'"));
}

TEST_F(GraphqlOracle, RealSchemasBuildTheSameBothWays) {
  for (const char* name : kIntrospections) {
    SCOPED_TRACE(name);
    const std::string path = introspection_path(name);
    const std::string answer_text = read_file(path);
    auto from_answer = schema_from_introspection(Json::parse(answer_text));
    ASSERT_TRUE(from_answer) << from_answer.error().message;

    const std::string sdl = run_oracle("client-sdl", answer_text).get<std::string>();
    auto from_sdl = build_schema_from_sdl(sdl);
    ASSERT_TRUE(from_sdl) << from_sdl.error().message;
    const GraphqlSchema a = comparable(*from_answer);
    GraphqlSchema b = comparable(*from_sdl);
    // The SDL build adds the built-in scalars that a server may leave out (Yelp lists no ID).
    std::erase_if(b.types, [&](const GraphqlTypeInfo& t) {
      // Only scalars that `a` lacks are removed, so one that both schemas list is still compared.
      static const std::set<std::string> kScalars{"Int", "Float", "String", "Boolean", "ID"};
      return kScalars.contains(t.name) && std::none_of(a.types.begin(), a.types.end(),
                                                       [&](const GraphqlTypeInfo& x) { return x.name == t.name; });
    });
    EXPECT_EQ(a.query_type, b.query_type);
    EXPECT_EQ(a.mutation_type, b.mutation_type);
    EXPECT_EQ(a.subscription_type, b.subscription_type);
    // The loop indexes both lists with one counter, so unequal sizes have to end the test first.
    // Types are paired by position, which also checks that both builders order them alike.
    ASSERT_EQ(a.types.size(), b.types.size());
    for (std::size_t i = 0; i < a.types.size(); ++i) {
      EXPECT_EQ(a.types[i].name, b.types[i].name);
      EXPECT_TRUE(a.types[i] == b.types[i]) << a.types[i].name;
    }
    EXPECT_TRUE(a.directives == b.directives);

    // Takes the schema before comparable() trimmed it, because the expected numbers are counted by
    // jq in the untouched file.
    const GraphqlSchemaInfo info = build_schema_info("k", "s", *from_answer, {});
    EXPECT_EQ(info.type_count, jq_count("[.data.__schema.types[] | select(.name | startswith(\"__\") | not)] | length", path));
    EXPECT_EQ(info.field_count,
              jq_count("[.data.__schema.types[] | ((.fields // []) | length) + ((.inputFields // []) | length)] | add", path));

    // Our introspection answer reads back into the same schema, here and in graphql-js.
    const Json ours = Json::parse(introspection_json(*from_sdl).dump());
    auto again = schema_from_introspection(Json{{"data", {{"__schema", ours}}}});
    ASSERT_TRUE(again);
    EXPECT_TRUE(*again == *from_sdl);
    // Our schema lists its types sorted, so the printed definitions are compared as sorted blocks.
    const std::string client = sorted_blocks(run_oracle("client-sdl", Json{{"__schema", ours}}.dump()).get<std::string>());
    const std::string direct = sorted_blocks(run_oracle("sdl-sdl", sdl).get<std::string>());
    EXPECT_EQ(client.size(), direct.size());
    const auto [at, _] = std::mismatch(client.begin(), client.end(), direct.begin(), direct.end());
    const std::size_t from = static_cast<std::size_t>(at - client.begin());
    // On a mismatch the message shows 400 bytes around it: a difference at byte 1000 prints from
    // 800, one at byte 150 from the start. The four-iterator std::mismatch stops at the shorter
    // text, so the offset lies within both.
    EXPECT_TRUE(client == direct) << "first difference at byte " << from << ":\n"
                                  << client.substr(from > 200 ? from - 200 : 0, 400) << "\n----\n"
                                  << direct.substr(from > 200 ? from - 200 : 0, 400);
  }
}

}  // namespace
}  // namespace corvanite
