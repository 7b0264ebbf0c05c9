// The engine's cache of loaded GraphQL schemas: at most 16, forgotten in the order they
// were stored, a key stored again replacing its schema and moving it to the front.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocols/graphql/schema/graphql_schema.h"
#include "core/protocols/live/graphql_schema_cache.h"

namespace corvanite {
namespace {

std::shared_ptr<const GraphqlSchema> schema_named(const std::string& query_type) {
  auto schema = std::make_shared<GraphqlSchema>();
  schema->query_type = query_type;
  return schema;
}

TEST(GraphqlSchemaCacheTest, KeepsTheSixteenStoredLatest) {
  GraphqlSchemaCache cache;
  EXPECT_EQ(cache.get("schema-1"), nullptr);
  for (int i = 1; i <= 16; ++i) cache.put("schema-" + std::to_string(i), schema_named("Q" + std::to_string(i)));
  // Reading the oldest does not keep it: the 17th store drops it all the same.
  ASSERT_NE(cache.get("schema-1"), nullptr);
  cache.put("schema-17", schema_named("Q17"));
  EXPECT_EQ(cache.get("schema-1"), nullptr);
  for (int i = 2; i <= 17; ++i) EXPECT_NE(cache.get("schema-" + std::to_string(i)), nullptr) << i;
}

TEST(GraphqlSchemaCacheTest, StoringAKeyAgainReplacesItAndMovesItToTheFront) {
  GraphqlSchemaCache cache;
  for (int i = 1; i <= 16; ++i) cache.put("schema-" + std::to_string(i), schema_named("Q" + std::to_string(i)));
  cache.put("schema-1", schema_named("Fresh"));  // now the latest stored
  EXPECT_EQ(cache.get("schema-1")->query_type, "Fresh");
  cache.put("schema-17", schema_named("Q17"));  // drops schema-2, the oldest now
  EXPECT_NE(cache.get("schema-1"), nullptr);
  EXPECT_EQ(cache.get("schema-2"), nullptr);
  EXPECT_NE(cache.get("schema-3"), nullptr);
}

}  // namespace
}  // namespace corvanite
