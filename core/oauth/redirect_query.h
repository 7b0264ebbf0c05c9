#pragma once
// What the browser brings back on the redirect URI: the query read as form pairs, and the
// readers of the values the sign-in looks at.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace corvanite {

//! Names to values, both decoded; a name given twice keeps its last value.
using RedirectQuery = std::map<std::string, std::string, std::less<>>;

//! Reads application/x-www-form-urlencoded text ("+" is a space, percent escapes decoded,
//! invalid UTF-8 replaced by U+FFFD). Empty pieces between "&" are skipped.
RedirectQuery parse_redirect_query(std::string_view query);

std::optional<std::string> find_query_value(const RedirectQuery& query, std::string_view name);

//! The `code`, or AuthError "The redirect has no ?code= parameter".
Result<std::string> require_authorization_code(std::optional<std::string> code);

//! The `access_token`, or AuthError "The redirect has no access_token".
Result<std::string> require_access_token(std::optional<std::string> access_token);

//! The `token_type` as sent, or "bearer" without one.
std::string token_type_or_bearer(std::optional<std::string> token_type);

//! `expires_in` as unsigned 64-bit decimal seconds (one leading "+" allowed); none when
//! absent, empty, a lone sign, not all digits, or out of range.
std::optional<std::uint64_t> parse_expires_in(const std::optional<std::string>& expires_in);

}  // namespace corvanite
