// Validation against graphql-js on the SWAPI corpus schema: faulty documents give an error of
// ours at every place graphql-js reports one, with the same words where both use the
// reference wording; the standard introspection query is clean on every corpus schema.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/protocols/graphql/schema/schema_from_introspection.h"
#include "core/protocols/graphql/validate/validate_operation.h"
#include "tests/core/protocols/graphql/graphql_oracle.h"

namespace corvanite {
namespace {

using namespace testing_graphql;
using Json = nlohmann::json;

// Gives the path as text, because it serves two readers: load_schema opens it here, and the
// reference run passes it to graphql-js. Both sides thus judge the documents against the same
// introspection file.
std::string introspection_path(std::string_view name) {
  return (corpus_dir() / "graphql" / "introspection" / name).string();
}

// A result that does not build into a schema is recorded as a failure naming the file, and the
// caller still gets an empty schema, so the test goes on to its own checks. Text that is not JSON
// throws out of Json::parse instead.
GraphqlSchema load_schema(std::string_view name) {
  auto schema = schema_from_introspection(Json::parse(read_file(introspection_path(name))));
  EXPECT_TRUE(schema.has_value()) << name;
  return schema ? std::move(*schema) : GraphqlSchema{};
}

//! graphql-js messages whose wording ours shares.
bool shared_wording(const std::string& message) {
  // These are matched as prefixes, so the names that follow them may vary. "Fragment \"" is broad:
  // it takes in "is never used" as well as any other message that opens with a quoted fragment
  // name.
  for (const char* start : {"Cannot query field", "Unknown argument", "Unknown type", "Unknown fragment",
                            "There can be only one operation", "There can be only one fragment", "Fragment \"",
                            "Field \"__typename\"", "Field \"__type\""}) {
    if (message.starts_with(start)) return true;
  }
  // The leaf selection messages open with the name of a field, so their fixed words are searched
  // for anywhere in the text rather than at its start.
  return message.find("must not have a selection since") != std::string::npos ||
         message.find("must have a selection of subfields") != std::string::npos;
}

//! Rules that graphql-js places elsewhere on the same line: on the selection set's brace
//! (leaf selections) or the `fragment` keyword (unused fragments), where ours underline the
//! name at fault.
bool placed_on_the_name(const std::string& message) {
  // A true result waives only the comparison of columns. The caller still requires the line to
  // match, so a diagnostic on another line does not count for these rules either.
  return message.find("must not have a selection since") != std::string::npos || message.ends_with("is never used.");
}

// The list goes to graphql-js in one request and the answers are paired with it by index. Each
// entry must be wrong in the eyes of graphql-js under the SWAPI schema, since an empty answer
// fails the test; a document that only our validator faults does not belong here.
const std::vector<std::string> kFaultyDocuments{
    "{ flim(id: 1) { title } }",
    "{ film(id: 1) { titel } }",
    "{ film(id: 1) { title { x } } }",
    "{ film(id: 1) }",
    "{ film(ids: 1) { title } }",
    "{ film(id: 1, filmID: 2, extra: 3) { title } }",
    "{ allFilms(frist: 2) { totalCount } }",
    "{ allFilms { edges { node { titl } } } }",
    "{ allFilms { edges { cursr node { title } } } }",
    "{ allPeople { people { name homeworld } } }",
    "{ allPeople { people { name homeworld { nme } } } }",
    "{ person(id: 1) { name species } }",
    "{ planet(id: 1) { name residents { nam } } }",
    "{ starship(id: 1) { nme } vehicle(id: 2) { nme } }",
    "{ ...Missing }",
    "{ film(id: 1) { ...Unknown } }",
    "query A { film(id: 1) { title } } query A { film(id: 2) { title } }",
    "query A { __typename } query B { __typename } query A { __typename }",
    "fragment F on Film { title } fragment F on Film { director } { film(id: 1) { ...F } }",
    "fragment Unused on Film { title } { film(id: 1) { title } }",
    "{ film(id: 1) { ...Used } } fragment Used on Film { title } fragment Spare on Film { director }",
    "query($id: Flim) { film(id: $id) { title } }",
    "query($ids: [Identifier!]) { film(id: 1) { title } }",
    "{ film(id: 1) { ... on Flim { title } } }",
    "fragment F on Filmm { title } { ...F }",
    "{ __typename { name } }",
    "{ __type { name } }",
    "{ __type(name: \"Film\") { name fieldz } }",
    "{ __schema { types { nam } } }",
    "{ node(id: 1) { id titl } }",
    "{ node { id } }",
    "{ film(id: 1) { title } } { film(id: 2) { title } }",
    "query Q($unused: ID) { film(id: 1) { title } }",
    "query Q { film(id: $missing) { title } }",
    "{ film(id: 1) { speciesConnection(firts: 1) { totalCount } } }",
    "{ film(id: 1) { speciesConnection { species { name classificaton } } } }",
    "{ film(id: 1) { producers { name } } }",
    "{ allFilms { films { title } pageInfo } }",
    "{ allFilms { pageInfo { hasNext } } }",
    "{ film(id: 1) { characterConnection { characters { name filmConnection { films { tittle } } } } } }",
};

//! The introspection request the schema fetch sends, type references eight levels deep.
constexpr std::string_view kFetchIntrospection = R"(query IntrospectionQuery {
  __schema {
    queryType { name }
    mutationType { name }
    subscriptionType { name }
    types { ...FullType }
    directives { name description locations args { ...InputValue } }
  }
}

fragment FullType on __Type {
  kind
  name
  description
  fields(includeDeprecated: true) {
    name
    description
    args { ...InputValue }
    type { ...TypeRef }
    isDeprecated
    deprecationReason
  }
  inputFields { ...InputValue }
  interfaces { ...TypeRef }
  enumValues(includeDeprecated: true) { name description isDeprecated deprecationReason }
  possibleTypes { ...TypeRef }
}

fragment InputValue on __InputValue {
  name
  description
  type { ...TypeRef }
  defaultValue
}

fragment TypeRef on __Type {
  kind
  name
  ofType { kind name ofType { kind name ofType { kind name ofType { kind name ofType { kind name ofType { kind name ofType { kind name } } } } } } }
})";

// The two needs are treated differently: without the corpus the tests are skipped, but with the
// corpus present a missing graphql-js is a failure. Either way SetUp ends early and the test body
// does not run, so the bodies may rely on both.
class GraphqlValidateOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!corpus_present()) GTEST_SKIP() << "the shared corpus is not beside the source tree (../shared/corpus)";
    ASSERT_TRUE(oracle_present()) << "graphql-js is missing: run scripts/install-deps (tests/oracles)";
  }
};

// The comparison runs one way. For every reference error all our diagnostics are searched for one
// at its place; diagnostics of ours that graphql-js does not have, such as extra warnings, are not
// counted as failures.
TEST_F(GraphqlValidateOracle, EveryReferenceErrorHasOneOfOursAtItsPlace) {
  const std::string swapi = "graphql-voyager__swapi_introspection.json";
  const GraphqlSchema schema = load_schema(swapi);
  // One oracle run covers all documents. It answers with an array holding one list of errors per
  // document, each error with its message and its locations as [line, column] pairs.
  const Json reference = run_oracle(
      "validate", Json{{"introspection", introspection_path(swapi)}, {"documents", kFaultyDocuments}}.dump());
  // This has to stop the test, because the loop below indexes the reference by the position of the
  // document.
  ASSERT_EQ(reference.size(), kFaultyDocuments.size());
  std::size_t errors = 0;
  std::size_t same_words = 0;
  for (std::size_t i = 0; i < kFaultyDocuments.size(); ++i) {
    const std::string& document = kFaultyDocuments[i];
    SCOPED_TRACE(document);
    const auto ours = validate_operation(&schema, document, "", "");
    // A document that graphql-js accepts would pass the inner loop without a single check, so it
    // is reported here.
    EXPECT_FALSE(reference[i].empty()) << "graphql-js finds nothing wrong";
    for (const auto& theirs : reference[i]) {
      ++errors;
      const std::string message = theirs["message"];
      // Both flags gather over all pairs of our diagnostics and their locations. One match at any
      // listed location is enough, so an error that graphql-js pins to several places, such as a
      // repeated operation name, needs ours at only one of them.
      bool placed = false;
      bool worded = false;
      for (const auto& d : ours.diagnostics) {
        for (const auto& location : theirs["locations"]) {
          if (d.line != location[0].get<std::uint32_t>()) continue;
          if (!placed_on_the_name(message) && d.column != location[1].get<std::uint32_t>()) continue;
          placed = true;
          // Wording is compared only after the place has matched, so the same sentence at another
          // place does not count. Another diagnostic at the right place with different words
          // leaves an earlier match standing.
          worded = worded || d.message == message;
        }
      }
      EXPECT_TRUE(placed) << message << " at " << theirs["locations"].dump();
      if (shared_wording(message)) {
        EXPECT_TRUE(worded) << message;
        same_words += worded ? 1 : 0;
      }
    }
  }
  // More errors than documents means that at least one document gave several, so the search is
  // also tried where faults stand side by side.
  EXPECT_GT(errors, kFaultyDocuments.size());
  // Guards the wording check itself: if shared_wording matched none of the reference messages, the
  // loop would pass without comparing any text.
  EXPECT_GT(same_words, 0U);
}

// Two texts are tried on each schema: the query graphql-js itself generates and the one held in
// kFetchIntrospection. Any diagnostic fails, warnings included.
TEST_F(GraphqlValidateOracle, TheIntrospectionQueryIsCleanOnEveryCorpusSchema) {
  const std::string query = run_oracle("introspection-query").get<std::string>();
  for (const char* name : {"graphql-voyager__github_introspection.json", "graphql-voyager__shopify_introspection.json",
                           "graphql-voyager__swapi_introspection.json", "graphql-voyager__yelp_introspection.json"}) {
    const GraphqlSchema schema = load_schema(name);
    for (const std::string_view text : {std::string_view(query), kFetchIntrospection}) {
      const auto result = validate_operation(&schema, text, "", "");
      // Checked apart from the count, because an empty list alone proves little: a blank document
      // also has no diagnostics, but its syntax_ok is false.
      EXPECT_TRUE(result.syntax_ok) << name;
      // The streamed message is evaluated only when the check fails, and then the list has at
      // least one entry, so front() is not reached on an empty list.
      EXPECT_EQ(result.diagnostics.size(), 0U) << name << ": " << result.diagnostics.front().message;
    }
  }
}

}  // namespace
}  // namespace corvanite
