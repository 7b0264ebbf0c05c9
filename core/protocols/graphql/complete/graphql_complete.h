#pragma once
#include <cstdint>
#include <string>

#include "core/error.h"
#include "core/protocols/live/graphql_schema_cache.h"
#include "core/protocols/graphql/complete/completion_records.h"

namespace corvanite {

//! Completions at a UTF-16 offset of a document, against the schema cached under
//! `schema_key` (exact match). NotFound "The schema is not loaded; click Fetch Schema" when
//! the cache does not hold it (never loaded, or evicted since).
Result<GraphqlCompletions> graphql_complete(std::string schema_key, std::string query, std::uint32_t offset,
                                            const GraphqlSchemaCache& schemas);

}  // namespace corvanite
