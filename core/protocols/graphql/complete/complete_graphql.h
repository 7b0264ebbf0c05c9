#pragma once
// Schema-aware completion in a GraphQL document that may be incomplete or broken anywhere:
// the word at the cursor, where the cursor stands (top level, a selection set, an argument
// list, an input-object or list value, variable definitions) and the candidates there.
// No parser is involved: the text before the cursor is split by a forgiving tokeniser and
// replayed through a state machine that never fails.

#include <cstdint>
#include <string_view>

#include "core/protocols/graphql/complete/completion_records.h"
#include "core/protocols/graphql/schema/graphql_schema.h"

namespace corvanite {

//! The completions at `offset` (UTF-16 code units; beyond the end means the end). Items
//! are every candidate of the context in a fixed order; matching them against the typed
//! word is the editor's job, which receives the word's range in `from` and `to`.
GraphqlCompletions complete_graphql(const GraphqlSchema& schema, std::string_view document, std::uint32_t offset);

}  // namespace corvanite
