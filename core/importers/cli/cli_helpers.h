#pragma once
// Small steps that several command-line importers share: credentials, query pieces, proxy
// arguments, TLS file options, second counts, header rows, JSON string literals and the
// Authorization header that becomes the request's authentication. None fails: bad input gives an absent
// result or leaves the request unchanged, and the importer reports it in its own words.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/importers/paste/pasted_request.h"
#include "core/models/network_settings.h"
#include "core/models/request_tab.h"
#include "core/models/rows.h"

namespace corvanite::importers {

//! Split at the first ":" (none: the whole text and an empty second); nothing trimmed.
std::pair<std::string, std::string> split_credentials(std::string_view text);

//! The user information of a URL: what stands before the last "@" of its authority.
struct UrlCredentials {
  std::string username;
  std::string password;
};

//! How a tool reads the user information: curl percent-decodes it (a part that is then
//! not UTF-8 gets U+FFFD), HTTPie sends it as written.
enum class UserinfoDecoding : std::uint8_t { PercentDecoded, AsWritten };

//! Takes "user:password@" out of the authority of a URL that has a "://" (the authority
//! ends at the first "/", "?" or "#"); the user name runs to the first ":". None, and the
//! URL unchanged, when the authority holds no "@". A saved request thus never keeps a
//! password in its URL text.
std::optional<UrlCredentials> take_url_credentials(std::string& url, UserinfoDecoding decoding);

//! Credentials from a URL as the request's Basic authentication; an empty user name and
//! password give none (the engine sends no empty Basic header).
void set_basic_auth_from_url(RequestTabState& request, UrlCredentials credentials);

//! "The user name and password in the URL were left out: {} takes their place."
void warn_url_credentials_replaced(WarningList& warnings, std::string_view replaced_by);

//! The piece appended after "?" or "&" as the URL needs, ahead of any "#" fragment; an
//! empty piece leaves the URL as it is.
std::string append_query_to_url(std::string_view url, std::string_view piece);

//! socks5:// and socks5h:// give a SOCKS5 proxy, http:// and https:// an HTTP proxy, a
//! bare host:port an HTTP proxy with "http://" put in front; any other scheme is refused
//! (false) and changes nothing. The URL keeps the trimmed text as typed.
bool apply_proxy_argument(NetworkSettings& network, std::string_view text);

//! Seconds (trailing "s" dropped, finite, not negative) as whole milliseconds, halves
//! rounded away from zero, at most 4294967295.
std::optional<std::uint32_t> parse_seconds_as_ms(std::string_view text);

//! The text trimmed (Unicode White_Space) as a decimal number: an optional leading "+",
//! then digits only, at most `max`; none for anything else.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text, std::uint64_t max);

//! A tool's names for its TLS file options: the CA bundle, the client certificate and
//! its key.
struct TlsFileOptionNames {
  std::string_view ca_bundle;
  std::string_view client_cert;
  std::string_view client_key;
};

//! When `name` is one of `names`, `value` becomes that file's path in `network` and the
//! answer is true; otherwise nothing changes.
bool take_tls_file_option(NetworkSettings& network, const TlsFileOptionNames& names, std::string_view name,
                          std::string& value);

//! An enabled header row with an "h" import id; key and value as given.
KeyValueRow new_header_row(std::string_view key, std::string value);

//! The text as an RFC 8259 string literal; non-ASCII and "/" written as they are.
std::string json_string_literal(std::string_view text);

//! On a request whose auth is `inherit` or `none`: exactly one enabled Authorization
//! header with a Bearer token or a Basic user:password becomes the authentication, and
//! the header row goes. Anything else leaves the request unchanged.
void auth_from_authorization_header(RequestTabState& request);

}  // namespace corvanite::importers
