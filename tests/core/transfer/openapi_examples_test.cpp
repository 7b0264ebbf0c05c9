// Following OpenAPI references and building examples from schemas: pointer escapes, chain
// and hop limits, references into other files, every example rule, cycles, depth, the
// path placeholders of mock routes, and the budget of one example.

#include <chrono>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/jsonpath/value_text.h"
#include "core/transfer/openapi/openapi_examples.h"
#include "core/reader/json_parser.h"

namespace corvanite::mock_chaos {
namespace {

// A parse failure is recorded but does not stop the test: the caller goes on with an empty Value.
// The message operands are evaluated on failure alone, so error() is not called on a good parse.
reader::Value json(std::string_view text) {
  auto v = reader::parse_json_value(text, reader::RepeatedKeys::Merge);
  EXPECT_TRUE(v) << v.error().message << " in " << text;
  return v ? std::move(*v) : reader::Value{};
}

// Each call starts at depth 0 with its own reference list and budget, so one case cannot use up
// what the next needs. The list has to be empty again afterwards: a reference left in it would
// look like a cycle to a later call.
std::string example(const OpenapiDocument& doc, const reader::Value& schema, std::vector<std::string> params = {},
                    std::optional<std::string_view> property = std::nullopt) {
  std::vector<std::string> refs;
  ExampleBudget budget;
  const auto value = schema_example_value(doc, params, schema, property, 0, refs, budget);
  EXPECT_TRUE(refs.empty());
  return jsonpath::compact_json(value);
}

TEST(OpenapiRefs, ResolveFollowsInDocumentPointers) {
  // In a pointer ~1 stands for a slash and ~0 for a tilde, so #/a~1b/~0x names member "~x" of
  // member "a/b". list/1 is itself a reference to that place, which makes it a chain of two hops.
  const auto document = json(R"({"a/b":{"~x":{"v":1}},"list":[10,{"$ref":"#/a~1b/~0x"}],
      "c0":{"$ref":"#/c1"},"c1":{"$ref":"#/c2"},"c2":{"$ref":"#/c3"},"c3":{"$ref":"#/c4"},"c4":{"$ref":"#/c5"},
      "c5":{"$ref":"#/c6"},"c6":{"$ref":"#/c7"},"c7":{"$ref":"#/c8"},"c8":{"$ref":"#/c9"},"c9":{"end":true}})");
  const OpenapiDocument doc(document);
  // A reference that cannot be followed comes back unchanged instead of failing: an index past the
  // two-element list, a token that is no number, a missing member, another file, an empty or
  // non-string $ref. Starting from c2, the eighth hop lands on c9, so that chain still resolves
  // completely.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"$ref":"#/a~1b/~0x"})", R"({"v":1})"},
      {R"({"$ref":"#/list/1"})", R"({"v":1})"},
      {R"({"$ref":"#/list/0"})", "10"},
      {R"({"$ref":"#/list/2"})", R"({"$ref":"#/list/2"})"},
      {R"({"$ref":"#/list/01x"})", R"({"$ref":"#/list/01x"})"},
      {R"({"$ref":"#/nothing"})", R"({"$ref":"#/nothing"})"},
      {R"({"$ref":"other.yaml#/Pet"})", R"({"$ref":"other.yaml#/Pet"})"},
      {R"({"$ref":""})", R"({"$ref":""})"},
      {R"({"$ref":5})", R"({"$ref":5})"},
      {R"({"$ref":"#/c2"})", R"({"end":true})"},
      // the eighth hop reaches c7, which is returned with its own reference still in it
      {R"({"$ref":"#/c0"})", R"({"$ref":"#/c8"})"},
      {R"("text")", R"("text")"},
  };
  for (const auto& [value, resolved] : cases) {
    const auto v = json(value);
    EXPECT_EQ(jsonpath::compact_json(resolve_openapi_ref(doc, v)), resolved) << value;
  }
  // The empty pointer gives the address of the very Value passed in, so the document refers to it
  // and that Value has to outlive it. A pointer that is not empty must begin with a slash.
  EXPECT_EQ(doc.at_pointer(""), &document);
  EXPECT_EQ(doc.at_pointer("x"), nullptr);
}

TEST(OpenapiRefs, BigObjectsAreLookedUpByIndex) {
  std::string members;
  for (int i = 0; i < 500; ++i) members += fmt::format(R"({}"s{}":{{"n":{}}})", i ? "," : "", i, i);
  // s7 occurs twice, first with the number 7 from the loop and then at the very end. Looking it up
  // has to give the later one, even among 500 other members.
  const auto document = json(fmt::format(R"({{"schemas":{{{},"s7":{{"n":"last wins"}}}}}})", members));
  const OpenapiDocument doc(document);
  EXPECT_EQ(jsonpath::compact_json(*doc.at_pointer("/schemas/s499")), R"({"n":499})");
  EXPECT_EQ(jsonpath::compact_json(*doc.at_pointer("/schemas/s7")), R"({"n":"last wins"})");
  EXPECT_EQ(doc.at_pointer("/schemas/s500"), nullptr);
}

TEST(OpenapiExamples, RulesInOrder) {
  // Pet and Owner refer to each other and Self to itself. A reference met again while it is still
  // being expanded becomes null, so Pet ends at owner.pet and Self at me.
  const auto document = json(R"({"components":{"schemas":{
      "Pet":{"type":"object","properties":{"id":{"type":"integer"},"name":{"type":"string"},
             "owner":{"$ref":"#/components/schemas/Owner"}}},
      "Owner":{"properties":{"email":{},"pet":{"$ref":"#/components/schemas/Pet"}}},
      "Self":{"properties":{"me":{"$ref":"#/components/schemas/Self"},"n":{"type":"number"}}}}}})");
  const OpenapiDocument doc(document);
  // Most rows carry a keyword of lower rank beside the one that decides, so changing the order of
  // the rules breaks them. A present null counts as a value, while an empty examples or oneOf list
  // falls through to the next rule. In allOf a later member replaces an earlier one in its place,
  // and the 7 adds nothing because it is no object.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"example":{"a":1},"default":2,"const":3})", R"({"a":1})"},
      {R"({"default":2,"const":3,"type":"string"})", "2"},
      {R"({"const":null,"type":"string"})", "null"},
      {R"({"example":null})", "null"},
      {R"({"examples":["e1","e2"],"enum":["x"]})", R"("e1")"},
      {R"({"examples":[],"enum":["x"]})", R"("x")"},
      {R"({"allOf":[{"properties":{"a":{"type":"integer"},"b":{"type":"boolean"}}},{"example":{"a":"later","c":3}},
                   {"example":7}]})",
       R"({"a":"later","b":true,"c":3})"},
      {R"({"allOf":[]})", "{}"},
      {R"({"oneOf":[{"type":"boolean"},{"type":"integer"}],"anyOf":[{"type":"number"}]})", "true"},
      {R"({"oneOf":[],"anyOf":[{"type":"number"}]})", "1.5"},
      {R"({"type":"object"})", "{}"},
      {R"({"type":"array"})", "[]"},
      {R"({"items":{"type":"integer","minimum":5}})", "[5]"},
      {R"({"type":["string","null"]})", R"("string")"},
      {R"({"type":"number","minimum":0.25})", "0.25"},
      {R"({"type":"null"})", "null"},
      {R"({"type":"Integer"})", "null"},
      {R"({})", "null"},
      {R"({"$ref":"#/components/schemas/Pet"})",
       R"({"id":1,"name":"Mock User","owner":{"email":"user@example.com","pet":null}})"},
      {R"({"$ref":"#/components/schemas/Self"})", R"({"me":null,"n":1.5})"},
      {R"({"type":"string","format":"uuid"})", R"("{{$uuid}}")"},
      {R"({"type":"string","format":"date-time"})", R"("{{$isoTimestamp}}")"},
      {R"({"type":"string","format":"uri"})", R"("https://example.com")"},
      {R"({"type":"string","format":"ipv4"})", R"("127.0.0.1")"},
      {R"({"type":"string","format":"byte"})", R"("aGVsbG8=")"},
      {R"({"type":"string","format":"email"})", R"("user@example.com")"},
      {R"({"properties":{"userName":{},"avatarUrl":{},"orderId":{"type":"string"},"orderStatus":{"type":"string"},
          "note":{"type":"string"},"count":{"type":"integer"}}})",
       R"({"userName":"Mock User","avatarUrl":"https://example.com","orderId":"{{$uuid}}","orderStatus":"active",)"
       R"("note":"string","count":1})"},
  };
  for (const auto& [schema, value] : cases) EXPECT_EQ(example(doc, json(schema)), value) << schema;

  // system_clock counts in UTC, so the expected day is the UTC day, not the local one.
  const auto today = std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
  const std::string date = fmt::format("\"{:04}-{:02}-{:02}\"", static_cast<int>(today.year()),
                                       static_cast<unsigned>(today.month()), static_cast<unsigned>(today.day()));
  EXPECT_EQ(example(doc, json(R"({"type":"string","format":"date"})")), date);
}

TEST(OpenapiExamples, DepthLimitAndPropertyLimit) {
  // Nine nested objects: the innermost, at depth 9, is null.
  std::string nested = R"({"type":"integer"})";
  // Each turn wraps the previous text, so the integer ends up below nine x members. Doubled braces
  // are literal ones for fmt.
  for (int i = 0; i < 9; ++i) nested = fmt::format(R"({{"properties":{{"x":{}}}}})", nested);
  const auto document = json("{}");
  const OpenapiDocument doc(document);
  EXPECT_EQ(example(doc, json(nested)), R"({"x":{"x":{"x":{"x":{"x":{"x":{"x":{"x":{"x":null}}}}}}}}})");

  std::string properties;
  for (int i = 0; i < 70; ++i) properties += fmt::format(R"({}"p{}":{{"type":"boolean"}})", i ? "," : "", i);
  // Of 70 properties the first 60 in document order are kept, p0 to p59. Dereferencing make_unique
  // gives lvalues for the last two arguments, and both objects live until the full expression
  // ends, after the call has returned.
  const auto wide = schema_example_value(doc, {}, json(fmt::format(R"({{"properties":{{{}}}}})", properties)),
                                         std::nullopt, 0, *std::make_unique<std::vector<std::string>>(),
                                         *std::make_unique<ExampleBudget>());
  ASSERT_EQ(wide.members.size(), 60u);
  EXPECT_EQ(wide.members.back().key, "p59");
}

TEST(OpenapiExamples, PathPlaceholders) {
  const auto document = json("{}");
  const OpenapiDocument doc(document);
  const auto schema = json(R"({"properties":{"OrderId":{"type":"integer","example":5},"status":{"type":"string"},
      "tag":{"type":"string"},"list":{"items":{"type":"string"}}}})");
  // Property names match path parameters without regard to case, and the placeholder takes the
  // parameter's spelling. It beats even an explicit example, here 5. The integer gets the raw
  // prefix, while the string and the list do not.
  EXPECT_EQ(example(doc, schema, {"orderId", "tag", "list"}),
            R"({"OrderId":"__QRX_RAW__{{request.path.orderId}}","status":"active",)"
            R"("tag":"{{request.path.tag}}","list":"{{request.path.list}}"})");
  // A parameter is matched against property names, not schema keywords, so "items" leaves this
  // array alone.
  EXPECT_EQ(example(doc, json(R"({"items":{"type":"string"}})"), {"items"}), R"(["string"])");
}

TEST(OpenapiExamples, BudgetTurnsTheRestIntoNull) {
  const auto document = json(R"({"big":{"example":"0123456789"}})");
  const OpenapiDocument doc(document);
  std::vector<std::string> refs;
  // The object takes one node, a and b one each, which makes three; c finds none left and becomes
  // null but keeps its key.
  ExampleBudget budget{.nodes = 3, .text_bytes = 1 << 20};
  const auto schema = json(R"({"properties":{"a":{"type":"integer"},"b":{"type":"integer"},"c":{"type":"integer"}}})");
  EXPECT_EQ(jsonpath::compact_json(schema_example_value(doc, {}, schema, std::nullopt, 0, refs, budget)),
            R"({"a":1,"b":1,"c":null})");
  EXPECT_TRUE(budget.spent());

  // Here the nodes suffice but the text does not: the ten characters of the example exceed the
  // five bytes allowed, and the whole value becomes null, not a shortened string.
  ExampleBudget small_text{.nodes = 100, .text_bytes = 5};
  EXPECT_EQ(jsonpath::compact_json(
                schema_example_value(doc, {}, json(R"({"$ref":"#/big"})"), std::nullopt, 0, refs, small_text)),
            "null");
}

}  // namespace
}  // namespace corvanite::mock_chaos
