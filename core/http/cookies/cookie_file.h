#pragma once
// `cookies.json`: the saved form of the jar's persistent cookies, written atomically (core/util/atomic_file.h).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/http/cookies/cookie_jar.h"
#include "core/util/atomic_file.h"

namespace corvanite {

//! The file's text: a JSON array (two-space indentation) of the jar's persistent,
//! unexpired cookies, and one line feed. None when the text cannot be serialised.
std::optional<std::string> serialize_cookie_jar(const CookieJar& jar, CookieTime now);

//! What a saved file gave back.
struct ParsedCookieJar {
  CookieJar jar;
  std::size_t skipped = 0;  //!< elements not in the saved form, left out one by one
};

//! Reads the saved form back. None when the text is not a JSON array at all; an element
//! that is not in the saved form is skipped alone (counted), and elements for session
//! cookies or domain-less states are left out silently.
std::optional<ParsedCookieJar> parse_cookie_jar(std::string_view text);

}  // namespace corvanite
