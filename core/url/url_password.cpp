/*
 * Finds the password in a URL by searching for its delimiters, then either decodes it or swaps in
 * another. Reading and replacing take their bounds from the same search, so they agree on which
 * bytes are the password, and both treat an empty one as absent.
 */
#include "core/url/url_password.h"

#include "core/url/host.h"
#include "core/util/utf8.h"

namespace corvanite::url {

std::string percent_encode_unreserved(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    // ASCII letters and digits only: the locale must not widen the unreserved set.
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (keep) {
      out += ch;
    } else {
      out += '%';
      // The unsigned copy keeps this index within 0 to 15 for bytes above 0x7F: 0xC3 becomes
      // "%C3".
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::optional<std::pair<std::size_t, std::size_t>> url_password_span(std::string_view text) {
  const std::size_t scheme = text.find("://");
  const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  std::size_t authority_end = text.find_first_of("/?#", start);
  if (authority_end == std::string_view::npos) authority_end = text.size();
  const std::size_t at = text.rfind('@', authority_end == 0 ? 0 : authority_end - 1);
  if (at == std::string_view::npos || at < start) return std::nullopt;
  // The first colon ends the user name, so later ones belong to the password; a colon after the
  // '@' introduces a port.
  const std::size_t colon = text.find(':', start);
  if (colon == std::string_view::npos || colon > at) return std::nullopt;
  return std::pair{colon + 1, at};
}

std::optional<std::string> url_password(std::string_view text) {
  auto span = url_password_span(text);
  if (!span || span->first == span->second) return std::nullopt;
  // Escapes are decoded before the UTF-8 check because one character may span several of them, as
  // in "%C3%A9".
  return utf8_lossy(percent_decode(text.substr(span->first, span->second - span->first)));
}

std::string replace_url_password(std::string_view text, std::string_view password) {
  std::string out(text);
  auto span = url_password_span(text);
  if (!span || span->first == span->second) return out;
  // Encoding turns '@', ':' and '/' into escapes, so the new password cannot shift the delimiters
  // around it.
  out.replace(span->first, span->second - span->first, percent_encode_unreserved(password));
  return out;
}

}  // namespace corvanite::url
