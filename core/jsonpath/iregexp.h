#pragma once
// The regular expressions of the `match` and `search` functions: RFC 9485 I-Regexp
// patterns run on RE2, which is linear-time, so a pattern from a query cannot stall.

#include <memory>
#include <string_view>

namespace re2 {
class RE2;
}

namespace corvanite::jsonpath {

//! The compiled form of an I-Regexp pattern, or null when the pattern is not a valid
//! I-Regexp (then `match` and `search` are false). Compiled patterns are cached per thread.
std::shared_ptr<const re2::RE2> compile_iregexp(std::string_view pattern);

//! `match`: the whole text matches; `search`: some substring does.
bool iregexp_matches(std::string_view text, std::string_view pattern, bool whole);

}  // namespace corvanite::jsonpath
