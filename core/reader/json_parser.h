#pragma once
// The JSON front end of the record readers: JSON text to a value tree (core/reader/value.h).
// Errors are SerializationError texts that end in " at line L column C".

#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/error.h"
#include "core/reader/value.h"

namespace corvanite::reader {

enum class RepeatedKeys {
  Keep,   //!< stored documents: a repeated key is kept, and record readers refuse it
  Merge,  //!< command arguments: the last value wins, in the first key's place
};

//! Parses exactly one JSON value; white space around it is allowed, anything else is
//! "trailing characters". Nesting deeper than `max_depth` levels (at most kMaxValueDepth)
//! fails with "recursion limit exceeded" at the bracket that opens too deep. Strings must
//! be valid UTF-8. Every node records where it starts.
Result<Value> parse_json_value(std::string_view text, RepeatedKeys keys = RepeatedKeys::Keep,
                               std::size_t max_depth = kMaxValueDepth);

//! The same reading, giving the tree that `value_from_json` makes of the nlohmann::json
//! document of that text: every object holds each key once with its last value, its
//! members in the byte order of their keys, at every level; no node records where it
//! starts and no floating-point number keeps its source text. For callers that read
//! through the document today and must keep its meaning (which member a reader meets
//! first, what an error names) without building it. With RepeatedKeys::Keep a repeated
//! key stays, its values in document order right after one another, for readers that
//! refuse it.
Result<Value> parse_json_as_document(std::string_view text, RepeatedKeys keys = RepeatedKeys::Merge,
                                     std::size_t max_depth = kMaxValueDepth);

//! A value from an nlohmann tree (whose objects hold each key once, as a command
//! argument's do). Fails on nesting deeper than kMaxValueDepth.
Result<Value> value_from_json(const nlohmann::json& json);
Result<Value> value_from_json(const nlohmann::ordered_json& json);

//! The value as an nlohmann tree; a repeated key keeps its first place and takes its last
//! value.
nlohmann::ordered_json value_to_json(const Value& v);

}  // namespace corvanite::reader
