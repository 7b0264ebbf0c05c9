#pragma once
// The password of a URL's user information, found in the raw text so that URLs that do not
// parse (a half-typed proxy address) can still be masked or have their password moved.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvanite::url {

//! Every byte but the unreserved characters (letters, digits, "-", ".", "_", "~") written
//! as %XX, so the text survives in any URL part.
std::string percent_encode_unreserved(std::string_view s);

//! Where the password sits in the raw text: [begin, end) between "user:" and '@'.
std::optional<std::pair<std::size_t, std::size_t>> url_password_span(std::string_view text);

//! The password, percent-decoded (invalid UTF-8 becomes U+FFFD); none when the URL has none or it is empty.
std::optional<std::string> url_password(std::string_view text);

//! The text with its non-empty password replaced by `password`, percent-encoded to the unreserved set.
std::string replace_url_password(std::string_view text, std::string_view password);

}  // namespace corvanite::url
