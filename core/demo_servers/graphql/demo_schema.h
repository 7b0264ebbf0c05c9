#pragma once
// The demo GraphQL API's schema: its SDL text and the schema built from it once.

#include <string_view>

#include "core/protocols/graphql/schema/graphql_schema.h"

namespace corvanite {

//! The SDL of the demo API: Query, Mutation, Subscription, Country, Continent, Language,
//! Todo, Tick, the union SearchResult and the inputs CountryFilterInput and TodoInput.
extern const std::string_view kDemoGraphqlSdl;

//! Built from kDemoGraphqlSdl on first use (under a once-only guard), read-only afterwards.
const GraphqlSchema& demo_graphql_schema();

}  // namespace corvanite
