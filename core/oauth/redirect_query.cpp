/*
 * Splits the redirect's query into decoded pairs and reads single values out of them; the readers
 * take optionals, so the result of find_query_value can be passed straight on.
 */
#include "core/oauth/redirect_query.h"

#include <limits>

#include "core/url/host.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

std::string decode_form_text(std::string_view text) {
  // "+" is replaced before the percent escapes are decoded: "a%2Bb+c" becomes "a+b c". The other
  // order would turn the escaped plus into a space too.
  std::string spaced(text);
  for (char& c : spaced) {
    if (c == '+') c = ' ';
  }
  return utf8_lossy(url::percent_decode(spaced));
}

}  // namespace

RedirectQuery parse_redirect_query(std::string_view query) {
  RedirectQuery pairs;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    // The last piece needs its own case: npos + 1 wraps to 0, and substr(0) would read the same
    // text for ever.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    // Split at the first "=" and before decoding, so "code=a=b" gives "a=b" and an escaped "&" or
    // "=" stays inside its value. A piece without "=" gets an empty value.
    const std::size_t eq = piece.find('=');
    std::string name = decode_form_text(piece.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : decode_form_text(piece.substr(eq + 1));
    pairs.insert_or_assign(std::move(name), std::move(value));
  }
  return pairs;
}

std::optional<std::string> find_query_value(const RedirectQuery& query, std::string_view name) {
  auto it = query.find(name);
  if (it == query.end()) return std::nullopt;
  return it->second;
}

Result<std::string> require_authorization_code(std::optional<std::string> code) {
  if (!code) return make_error(CoreErrorKind::AuthError, "The redirect has no ?code= parameter");
  return std::move(*code);
}

Result<std::string> require_access_token(std::optional<std::string> access_token) {
  if (!access_token) return make_error(CoreErrorKind::AuthError, "The redirect has no access_token");
  return std::move(*access_token);
}

std::string token_type_or_bearer(std::optional<std::string> token_type) {
  return token_type ? std::move(*token_type) : std::string("bearer");
}

std::optional<std::uint64_t> parse_expires_in(const std::optional<std::string>& expires_in) {
  if (!expires_in) return std::nullopt;
  std::string_view digits = *expires_in;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so nothing wraps. With value 1844674407370955161 a next digit 5
    // still fits and gives the maximum; a 6 lowers the bound to 1844674407370955160 and yields
    // none.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace corvanite
