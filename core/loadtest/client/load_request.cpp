#include "core/loadtest/client/load_request.h"

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/beast/http/write.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "core/loadtest/client/load_sample_body.h"
#include "core/url/url.h"
#include "core/util/text.h"

namespace corvanite {

namespace http = boost::beast::http;

namespace {

//! A byte below 32 other than tab, or 127.
bool holds_control_character(std::string_view text) {
  for (const unsigned char c : text) {
    if ((c < 32 && c != '\t') || c == 127) return true;
  }
  return false;
}

bool has_header(const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (equal_ignoring_ascii_case(header.first, name)) return true;
  }
  return false;
}

bool is_uri_char(unsigned char c) {
  if (c <= 0x20 || c >= 0x7f) return false;
  return std::string_view("\"<>\\^`{|}#").find(static_cast<char>(c)) == std::string_view::npos;
}

//! A query also carries what the URL parser leaves unencoded there ({ } | ^ ` \): an
//! unresolved `{{name}}` in a query goes out as the literal text its warning promises.
bool is_query_char(unsigned char c) {
  return is_uri_char(c) || std::string_view("{}|^`\\").find(static_cast<char>(c)) != std::string_view::npos;
}

//! Whether every byte of `text` may stand in a request line, the query after the first '?'.
bool holds_only_uri_chars(std::string_view text) {
  const std::size_t query = text.find('?');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!(i > query && query != std::string_view::npos ? is_query_char(c) : is_uri_char(c))) return false;
  }
  return true;
}

constexpr std::size_t kLongestUri = 65534;

//! Why the URL's text is no absolute URI ("http://host:port/path?query").
std::optional<std::string_view> absolute_form_problem(std::string_view text) {
  if (text.empty()) return "empty string";
  if (text.size() > kLongestUri) return "uri too long";
  const auto colon = text.find("://");
  if (colon == std::string_view::npos) return "scheme missing";
  if (colon > 64) return "scheme too long";
  if (colon == 0) return "invalid scheme";
  for (const unsigned char c : text.substr(0, colon)) {
    if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.')) return "invalid scheme";
  }
  const std::string_view rest = text.substr(colon + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
  if (authority.empty()) return "authority missing";
  if (!holds_only_uri_chars(text)) return "invalid uri character";
  const auto bracket = authority.rfind(']');
  const auto port_colon = authority.rfind(':');
  if (port_colon != std::string_view::npos && (bracket == std::string_view::npos || port_colon > bracket)) {
    const std::string_view port = authority.substr(port_colon + 1);
    if (port.empty() || port.size() > 5) return "invalid port";
    unsigned value = 0;
    for (const unsigned char c : port) {
      if (!std::isdigit(c)) return "invalid port";
      value = value * 10 + (c - '0');
    }
    if (value > 65535) return "invalid port";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> origin_form_problem(std::string_view target) {
  if (target.empty()) return "empty string";
  if (target.size() > kLongestUri) return "uri too long";
  if (target.front() != '/') return "path does not start with slash";
  if (!holds_only_uri_chars(target)) return "invalid uri character";
  return std::nullopt;
}

std::expected<LoadRequestTemplate, std::string> build_load_request(PreparedLoadRequest prepared,
                                                                   std::uint64_t endpoint_index,
                                                                   std::uint16_t endpoint_port) {
  // 1. The method: a standard name or an extension sent as written.
  if (prepared.method.empty() ||
      !std::all_of(prepared.method.begin(), prepared.method.end(),
                   is_http_token_char)) {
    return std::unexpected(fmt::format("Invalid method '{}'", prepared.method));
  }

  // 2., 3. The URL without its fragment, and the request target.
  auto parsed = url::parse_url(prepared.url);
  LoadRequestTemplate out;
  if (parsed) {
    out.url = parsed->href_without_fragment();
    out.request_target = parsed->path_and_query();
    out.scheme = parsed->scheme;
  } else {
    out.url = prepared.url.substr(0, prepared.url.find('#'));
    out.request_target = "/";
  }
  if (out.request_target.empty()) out.request_target = "/";

  // 4., 5. The request's headers in order, then the defaults it does not set itself.
  out.http1_headers = std::move(prepared.headers);
  const bool own_host = has_header(out.http1_headers, "host");
  if (!has_header(out.http1_headers, "user-agent")) out.http1_headers.emplace_back("user-agent", kLoadUserAgent);
  if (!has_header(out.http1_headers, "accept")) out.http1_headers.emplace_back("accept", kLoadAccept);
  const bool has_body = prepared.body && !prepared.body->empty();
  if (has_body && prepared.content_type && !holds_control_character(*prepared.content_type) &&
      !has_header(out.http1_headers, "content-type")) {
    out.http1_headers.emplace_back("content-type", *prepared.content_type);
  }

  // 6. The HTTP/2 map: no Host and no Connection, names in lower case as the protocol wants.
  out.http2_headers.reserve(out.http1_headers.size());
  for (const auto& [name, value] : out.http1_headers) {
    if (equal_ignoring_ascii_case(name, "host") || equal_ignoring_ascii_case(name, "connection")) continue;
    out.http2_headers.emplace_back(ascii_lower(name), value);
  }

  // 7. Host from the URL, with the port only when the URL names one.
  std::string host_value;
  if (parsed && parsed->host) {
    host_value = *parsed->host;
    if (parsed->port) host_value += fmt::format(":{}", endpoint_port);
  }
  out.authority = host_value;
  if (!own_host) {
    if (host_value.empty() || holds_control_character(host_value)) return std::unexpected("Invalid Host header");
    out.http1_headers.emplace_back("host", host_value);
  }

  // 8. The method as sent.
  const http::verb verb = http::string_to_verb(prepared.method);
  out.method = verb == http::verb::unknown ? prepared.method : std::string(http::to_string(verb));
  out.head_request = verb == http::verb::head;

  // 9., 10. Both forms must be URIs.
  if (auto problem = origin_form_problem(out.request_target)) {
    return std::unexpected(fmt::format("Invalid request URI '{}': {}", out.request_target, *problem));
  }
  if (auto problem = absolute_form_problem(out.url)) {
    return std::unexpected(fmt::format("Invalid request URI '{}': {}", out.url, *problem));
  }

  // 11. The template; the HTTP/1.1 head is written once here, by Beast.
  out.name = std::move(prepared.name);
  out.display_url = prepared.display_url.empty() ? out.url
                                                 : prepared.display_url.substr(0, prepared.display_url.find('#'));
  out.mask = std::move(prepared.mask);
  out.kept_body_bytes = load_kept_body_bytes(out.mask.get());
  out.body = prepared.body ? std::move(prepared.body) : std::make_shared<const std::string>();
  out.endpoint = endpoint_index;
  http::request_header<> head;
  if (verb == http::verb::unknown) head.method_string(out.method);
  else head.method(verb);
  head.target(out.request_target);
  head.version(11);
  for (const auto& [name, value] : out.http1_headers) head.insert(name, value);
  const bool framed = has_header(out.http1_headers, "content-length") ||
                      has_header(out.http1_headers, "transfer-encoding");
  const bool body_expected = verb == http::verb::post || verb == http::verb::put || verb == http::verb::patch;
  if (!framed && (has_body || body_expected)) head.set(http::field::content_length, std::to_string(out.body->size()));
  std::ostringstream text;
  text << head;
  out.http1_head = std::move(text).str();
  auto http2_head = std::make_shared<H2RequestHead>();
  http2_head->method = out.method;
  http2_head->scheme = out.scheme;
  http2_head->authority = out.authority;
  http2_head->path = out.request_target;
  http2_head->headers = out.http2_headers;
  http2_head->body = out.body;
  out.http2_head = std::move(http2_head);
  return out;
}

}  // namespace corvanite
