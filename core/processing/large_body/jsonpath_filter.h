#pragma once
// A JSONPath filter on a JSON view: the selected values, in order, become a new JSON
// view ("<base>~jp<n>"). Leading segments that need no evaluation are walked over the
// mapped view text; only what the rest of the path needs is parsed, element by element
// when the rest begins with a filter.

#include <memory>
#include <string_view>

#include "core/error.h"
#include "core/processing/large_body/view_store.h"

namespace corvanite {

Result<JsonPathViewResult> filter_view_jsonpath(const ResponseViewStore& store, std::shared_ptr<const ResponseView> source,
                                                std::string_view expr);

//! The expression with its root made explicit: trimmed of white space; `[..]` gets `$`
//! in front, anything else not starting with `$` gets `$.`.
std::string normalize_jsonpath_expr(std::string_view expr);

}  // namespace corvanite
