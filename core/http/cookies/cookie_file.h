#pragma once
// `cookies.json`: the saved form of the jar's persistent cookies, and its atomic write.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/http/cookies/cookie_jar.h"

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

//! Replaces `path` with `text` so that a reader sees the old file or the new one, never
//! a mix: a private temporary file beside it (mode 0600), written, flushed to disk and
//! renamed over the target. On failure the old file stays and the temporary goes.
Status write_file_atomically(const std::filesystem::path& path, std::string_view text);

}  // namespace corvanite
