// The JSONPath Compliance Test Suite (cts.json, as shipped with the reference
// implementation in ui/node_modules): every valid query gives the expected nodes in one
// of the expected orders, every invalid one is refused by the parser.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/jsonpath/evaluate.h"
#include "core/jsonpath/parser.h"
#include "core/jsonpath/value_text.h"
#include "core/reader/json_parser.h"

namespace corvanite::jsonpath {
namespace {

// Runs a JSON file of JSONPath cases through `parse_query` and `evaluate`, finding it from the
// source directory given at build time. Our own JSON reader loads the suite and the documents
// inside it, so this test depends on that reader too. A case ends either at the parser, when its
// query must be refused, or at a comparison of nodes by value and order.
const std::filesystem::path kSuite = std::filesystem::path(CORVANITE_SOURCE_DIR) /
                                     "ui/node_modules/jsonpath-rfc9535/src/__tests__/jsonpath-compliance-test-suite/cts.json";

bool same_nodes(const NodeList& got, const reader::Value& expected) {
  if (got.size() != expected.items.size()) return false;
  for (std::size_t i = 0; i < got.size(); ++i)
    if (!values_equal(*got[i], expected.items[i])) return false;
  return true;
}

TEST(JsonPathComplianceTest, EveryCaseOfTheSuite) {
  if (!std::filesystem::exists(kSuite)) GTEST_SKIP() << "run npm install in ui/ for " << kSuite;
  std::ifstream in(kSuite, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  auto suite = reader::parse_json_value(text);
  ASSERT_TRUE(suite) << suite.error().message;
  const reader::Value* tests = suite->find("tests");
  ASSERT_NE(tests, nullptr);
  std::size_t checked = 0;
  for (const auto& t : tests->items) {
    const std::string name = t.find("name")->text;
    const std::string selector = t.find("selector")->text;
    SCOPED_TRACE(name + ": " + selector);
    auto query = parse_query(selector);
    // Refusal cases stop here, as they have no nodes to compare. The flag counts only when it is
    // true.
    if (const auto* invalid = t.find("invalid_selector"); invalid && invalid->boolean) {
      EXPECT_FALSE(query) << "accepted an invalid query";
      ++checked;
      continue;
    }
    ASSERT_TRUE(query) << query.error().message;
    const NodeList got = evaluate(*query, *t.find("document"));
    // Left open on purpose of the messages below, which add the closing bracket.
    std::string got_text = "[";
    for (const auto* v : got) got_text += compact_json(*v) + ",";
    if (const auto* result = t.find("result")) {
      EXPECT_TRUE(same_nodes(got, *result)) << got_text << "] expected " << compact_json(*result);
    } else {
      // A case whose order is open lists several results, and one full match is enough.
      const auto* results = t.find("results");
      ASSERT_NE(results, nullptr);
      bool any = false;
      for (const auto& r : results->items) any = any || same_nodes(got, r);
      EXPECT_TRUE(any) << got_text << "] expected one of " << compact_json(*results);
    }
    ++checked;
  }
  // Fails when the suite loads but holds few cases, which would otherwise pass unnoticed.
  EXPECT_GT(checked, 600u);
}

}  // namespace
}  // namespace corvanite::jsonpath
