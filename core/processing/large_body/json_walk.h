#pragma once
// The leading segments of a JSONPath query walked over raw JSON text: selected values
// come back as byte spans, nothing is parsed. Relies on the text being valid JSON; only
// its end and unclosed containers are reported.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/jsonpath/query.h"
#include "core/reader/value.h"

namespace corvanite {

struct JsonSpan {
  std::size_t start = 0;
  std::size_t end = 0;  //!< one past the value's last byte
};

//! One past the value starting at `pos`: InvalidConfig "Unexpected end of JSON" when
//! nothing starts there, "Unbalanced JSON" when a container is not closed.
Result<std::size_t> skip_json_value(std::string_view text, std::size_t pos);

//! Appends the span of every value that `segments` select from the value at `span`, in
//! result order (descendants in pre-order). Filters select nothing here.
Result<void> walk_json_path(std::string_view text, std::span<const jsonpath::Segment> segments, JsonSpan span,
                            std::vector<JsonSpan>& out);

//! The spans of an array's elements or an object's member values.
Result<std::vector<JsonSpan>> container_children(std::string_view text, JsonSpan span);

//! Evaluates `rest` on one parsed match (which is also its `$`) and appends each result
//! as compact JSON to the array text `out`, counting them in `counter`. A parsed query
//! cannot fail on any value, so neither can this.
void append_subtree_matches(const reader::Value& match, std::span<const jsonpath::Segment> rest, std::string& out,
                            std::uint32_t& counter);

}  // namespace corvanite
