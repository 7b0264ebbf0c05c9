/*
 * Holds the demo API's schema as SDL text and turns it into one GraphqlSchema for the whole
 * process. The request check and the executor both read that object, so a type, field or argument
 * default edited in the text changes validation, introspection and argument defaults together.
 */
#include "core/demo_servers/graphql/demo_schema.h"

#include <cstdlib>

#include "core/protocols/graphql/schema/schema_from_sdl.h"

namespace corvanite {

// The defaults of `from`, `intervalMs` and `symbol` occur again as fallbacks in
// graphql_operation.cpp, for values of the wrong kind; change both together.
const std::string_view kDemoGraphqlSdl = R"sdl("Corvanite's built-in demo GraphQL API (works offline)."
type Query {
  "Say hello."
  hello(name: String = "World"): String!
  "Look up a country by its ISO code, e.g. NP or US."
  country(code: ID!): Country
  "All countries, optionally filtered."
  countries(filter: CountryFilterInput): [Country!]!
  continents: [Continent!]!
  continent(code: ID!): Continent
  "The to-do list (changed by the addTodo / toggleTodo mutations)."
  todos(done: Boolean): [Todo!]!
  "Countries and to-dos whose name / text contains `text`."
  search(text: String!): [SearchResult!]!
  "The server's clock (ISO 8601)."
  serverTime: String!
}

type Mutation {
  addTodo(input: TodoInput!): Todo!
  toggleTodo(id: ID!): Todo
}

type Subscription {
  "Counts down from `from` to 0, one number every `intervalMs`, then completes."
  countdown(from: Int = 5, intervalMs: Int = 500): Int!
  "A price tick every `intervalMs` (default 1000), until you unsubscribe."
  ticker(symbol: String = "QRX", intervalMs: Int = 1000): Tick!
}

type Country {
  code: ID!
  name: String!
  native: String!
  capital: String
  currency: String
  emoji: String!
  phone: String!
  continent: Continent!
  languages: [Language!]!
  "Old name of `name`."
  title: String @deprecated(reason: "Use `name`.")
}

type Continent {
  code: ID!
  name: String!
  countries: [Country!]!
}

type Language {
  code: ID!
  name: String!
  native: String!
}

type Todo {
  id: ID!
  text: String!
  done: Boolean!
  createdAt: String!
}

type Tick {
  symbol: String!
  price: Float!
  seq: Int!
  ts: String!
}

union SearchResult = Country | Todo

input CountryFilterInput {
  "Continent code, e.g. AS or EU."
  continent: ID
  currency: String
  nameContains: String
}

input TodoInput {
  text: String!
  done: Boolean = false
}
)sdl";

// A function-local static is initialised once even when threads race for it, and the reference
// stays valid until program exit, so contexts can keep a plain pointer to the schema.
const GraphqlSchema& demo_graphql_schema() {
  static const GraphqlSchema schema = [] {
    auto built = build_schema_from_sdl(kDemoGraphqlSdl);
    // The text is fixed: a failure here is a programming error, caught by the tests.
    if (!built) std::abort();
    // *built is an lvalue, so without the move the schema would be copied.
    return std::move(*built);
  }();
  return schema;
}

}  // namespace corvanite
