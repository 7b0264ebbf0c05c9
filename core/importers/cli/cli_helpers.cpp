/*
 * Converts pieces of command-line text into request and network settings, and edits URLs and
 * header lists to match. Credentials that take_url_credentials cuts out of a URL fit straight into
 * set_basic_auth_from_url, while warn_url_credentials_replaced reports that something else takes
 * their place. Functions that refuse their input with an empty optional or false leave the URL or
 * settings they were given unchanged.
 */
#include "core/importers/cli/cli_helpers.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/importers/common/ascii_text.h"
#include "core/importers/common/import_blocks.h"
#include "core/url/host.h"
#include "core/util/base64.h"
#include "core/util/float_text.h"
#include "core/util/text.h"
#include "core/util/unicode_whitespace.h"
#include "core/util/utf8.h"

namespace corvanite::importers {

std::pair<std::string, std::string> split_credentials(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return {std::string(text), std::string()};
  return {std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

std::optional<UrlCredentials> take_url_credentials(std::string& url, UserinfoDecoding decoding) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return std::nullopt;
  const std::size_t start = scheme + 3;
  const std::size_t authority_end = std::min(url.find_first_of("/?#", start), url.size());
  const std::size_t at = std::string_view(url).substr(0, authority_end).rfind('@');
  if (at == std::string_view::npos || at < start) return std::nullopt;
  const std::string_view userinfo = std::string_view(url).substr(start, at - start);
  // The colon is looked for before decoding, so a "%3A" inside the user name does not split it.
  const std::size_t colon = userinfo.find(':');
  auto read = [&](std::string_view part) {
    return decoding == UserinfoDecoding::PercentDecoded ? utf8_lossy(url::percent_decode(part)) : std::string(part);
  };
  // Both parts are copied out here because userinfo is a view into url, which the erase below
  // changes.
  UrlCredentials credentials{read(userinfo.substr(0, colon)),
                             colon == std::string_view::npos ? std::string() : read(userinfo.substr(colon + 1))};
  url.erase(start, at + 1 - start);
  return credentials;
}

void set_basic_auth_from_url(RequestTabState& request, UrlCredentials credentials) {
  if (credentials.username.empty() && credentials.password.empty()) return;
  request.auth.type = AuthType::Basic;
  request.auth.basic.username = std::move(credentials.username);
  request.auth.basic.password = std::move(credentials.password);
}

void warn_url_credentials_replaced(WarningList& warnings, std::string_view replaced_by) {
  push_warning(warnings,
               fmt::format("The user name and password in the URL were left out: {} takes their place.", replaced_by));
}

std::string append_query_to_url(std::string_view url, std::string_view piece) {
  if (piece.empty()) return std::string(url);
  const std::size_t hash = url.find('#');
  const std::string_view base = url.substr(0, hash);
  const std::string_view fragment = hash == std::string_view::npos ? std::string_view{} : url.substr(hash);
  std::string_view separator = "?";
  if (base.find('?') != std::string_view::npos) {
    separator = base.ends_with('?') || base.ends_with('&') ? "" : "&";
  }
  std::string out(base);
  out += separator;
  out += piece;
  out += fragment;
  return out;
}

bool apply_proxy_argument(NetworkSettings& network, std::string_view text) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  if (starts_with_ascii_ci(trimmed, "socks5://") || starts_with_ascii_ci(trimmed, "socks5h://")) {
    network.proxy_mode = ProxyMode::Socks5;
    network.proxy_url = std::string(trimmed);
    return true;
  }
  if (starts_with_ascii_ci(trimmed, "http://") || starts_with_ascii_ci(trimmed, "https://")) {
    network.proxy_mode = ProxyMode::Http;
    network.proxy_url = std::string(trimmed);
    return true;
  }
  if (trimmed.find("://") != std::string_view::npos) return false;
  network.proxy_mode = ProxyMode::Http;
  network.proxy_url = "http://" + std::string(trimmed);
  return true;
}

std::optional<std::uint32_t> parse_seconds_as_ms(std::string_view text) {
  std::string_view number = trim_unicode_whitespace(text);
  while (number.ends_with('s')) number.remove_suffix(1);
  const std::optional<double> seconds = parse_float_text(number, NanSign::Ignored);
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return std::nullopt;
  const double ms = std::round(*seconds * 1000.0);
  // Checked before the cast, as converting a double beyond the range of uint32_t is undefined:
  // 5,000,000 seconds make 5,000,000,000 ms and are held at 4,294,967,295.
  if (ms >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(ms);
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text, std::uint64_t max) {
  std::string_view digits = trim_unicode_whitespace(text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, so that value does not first grow past max: with max 255,
    // "256" is refused at its 6, since 25 > (255 - 6) / 10 = 24, while "255" passes with 25
    // against 25.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool take_tls_file_option(NetworkSettings& network, const TlsFileOptionNames& names, std::string_view name,
                          std::string& value) {
  std::string* path = nullptr;
  if (name == names.ca_bundle) path = &network.ca_bundle_path;
  else if (name == names.client_cert) path = &network.client_cert_path;
  else if (name == names.client_key) path = &network.client_key_path;
  // The value is moved from only on a match, so after false the caller still holds it intact.
  if (path == nullptr) return false;
  *path = std::move(value);
  return true;
}

KeyValueRow new_header_row(std::string_view key, std::string value) {
  return KeyValueRow{new_import_id("h"), std::string(key), std::move(value), "", true};
}

std::string json_string_literal(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and fall under the 0x20
    // test below; as unsigned it is 195 and is copied unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x0C: out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// Moves a single enabled Authorization header into the auth settings, unless the request already
// has an auth type of its own. Each early return leaves header and settings as they were, so a
// value that cannot be read stays a header row.
void auth_from_authorization_header(RequestTabState& request) {
  if (request.auth.type != AuthType::Inherit && request.auth.type != AuthType::None) return;
  std::size_t found = request.headers.size();
  for (std::size_t i = 0; i < request.headers.size(); ++i) {
    const KeyValueRow& row = request.headers[i];
    if (!row.enabled || !equals_ascii_ci(trim_unicode_whitespace(row.key), "authorization")) continue;
    if (found != request.headers.size()) return;  // two of them: neither is taken
    found = i;
  }
  if (found == request.headers.size()) return;
  const std::string_view value = trim_unicode_whitespace(request.headers[found].value);
  const WhitespaceSpan blank = find_unicode_whitespace(value);
  if (blank.offset == std::string_view::npos) return;
  const std::string_view scheme = value.substr(0, blank.offset);
  const std::string_view credentials = trim_unicode_whitespace(value.substr(blank.offset + blank.length));
  if (credentials.empty()) return;
  if (equals_ascii_ci(scheme, "bearer")) {
    request.auth.type = AuthType::Bearer;
    request.auth.bearer.token = std::string(credentials);
    request.auth.bearer.prefix = "Bearer";
  } else if (equals_ascii_ci(scheme, "basic")) {
    auto decoded = base64_decode_checked(credentials, Base64Alphabet::Standard, Base64Padding::Required);
    if (!decoded || !is_valid_utf8(*decoded)) return;
    const std::size_t colon = decoded->find(':');
    if (colon == std::string::npos) return;
    request.auth.type = AuthType::Basic;
    request.auth.basic.username = decoded->substr(0, colon);
    request.auth.basic.password = decoded->substr(colon + 1);
  } else {
    return;
  }
  // Erased last: value and credentials are views into this row and had to be copied or decoded
  // first.
  request.headers.erase(request.headers.begin() + static_cast<std::ptrdiff_t>(found));
}

}  // namespace corvanite::importers
