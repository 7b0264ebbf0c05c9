#pragma once
// Evaluation of a parsed query against a parsed JSON value (RFC 9535 semantics). A
// well-typed query cannot fail on any value, so evaluation gives a node list, never an
// error. The nodes point into the given value.

#include <span>
#include <vector>

#include "core/jsonpath/query.h"
#include "core/reader/value.h"

namespace corvanite::jsonpath {

using NodeList = std::vector<const reader::Value*>;

//! The nodes the query selects, in result order; `root` is both `$` and the start.
NodeList evaluate(const Query& query, const reader::Value& root);

//! The nodes that `segments` select from `start`; `root` is what `$` means in filters.
NodeList apply_segments(std::span<const Segment> segments, const reader::Value& start, const reader::Value& root);

//! RFC 9535 equality of two values: numbers by value (1 == 1.0), objects regardless of
//! member order, arrays element by element.
bool values_equal(const reader::Value& a, const reader::Value& b);

//! The first member with that key (the streamed walk selects the first one too), or null.
const reader::Value* find_member(const reader::Value& object, std::string_view key);

}  // namespace corvanite::jsonpath
