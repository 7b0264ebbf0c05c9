#pragma once
#include <cstdint>
#include <string>

#include "core/engine.h"
#include "core/protocols/graphql/complete/completion_records.h"

namespace corvanite {

//! Completions at a UTF-16 offset of a document, against the schema cached under
//! `schema_key` (exact match). NotFound "The schema is not loaded; click Fetch Schema" when
//! the cache does not hold it (never loaded, or evicted since).
Result<GraphqlCompletions> graphql_complete(std::string schema_key, std::string query, std::uint32_t offset,
                                            const CoreEngine& engine);

}  // namespace corvanite
