#pragma once
// The `Cookie` header a hop sends: the user's own value merged with the jar's text.

#include <optional>
#include <string>
#include <string_view>

namespace corvanite {

//! The new `Cookie` value, or none when the header stays as it is. `user_value` is the
//! first `Cookie` value the request already carries (null when none). The user's cookies
//! win over the jar's of the same name (case-sensitive); a user value that is not
//! visible text, or that names no cookie, is replaced by the jar's text.
std::optional<std::string> merge_cookie_header(const std::string* user_value, std::string_view jar_text);

}  // namespace corvanite
