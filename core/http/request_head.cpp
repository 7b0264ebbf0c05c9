/*
 * Turns one hop into the target, header list and body that the connection sends. The target is
 * settled and checked first, then the hop's own headers are copied, and only then are Host, the
 * defaults, the jar's cookies, the content type and the proxy credentials filled in. A default is
 * tested against the hop's header list, so a header the user set wins over it. The map behind this
 * is a vector searched by lower-cased name, which keeps the sending order.
 */
#include "core/http/request_head.h"

#include <algorithm>
#include <fmt/format.h>

#include "core/http/cookies/cookie_header.h"
#include "core/util/text.h"

namespace corvanite {

bool is_valid_header_name(std::string_view name) {
  // `all_of` is true for an empty range, so the empty name has to be refused separately.
  return !name.empty() && std::all_of(name.begin(), name.end(), is_http_token_char);
}

bool is_valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char ch) {
    // Where `char` is signed, a byte such as 0xE9 is negative and would pass for a control byte
    // below 0x20; the cast keeps it allowed.
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

void HeaderMap::append(std::string_view name, std::string value) {
  const auto lower = ascii_lower(name);
  for (auto& entry : entries_) {
    if (entry.name == lower) {
      // A repeated name joins its first entry: appending a=1, b=2, A=3 makes `pairs` give a=1,
      // a=3, b=2.
      entry.values.push_back(std::move(value));
      return;
    }
  }
  entries_.push_back(Entry{lower, {std::move(value)}});
}

void HeaderMap::insert(std::string_view name, std::string value) {
  const auto lower = ascii_lower(name);
  for (auto& entry : entries_) {
    if (entry.name == lower) {
      entry.values.assign(1, std::move(value));
      return;
    }
  }
  entries_.push_back(Entry{lower, {std::move(value)}});
}

void HeaderMap::insert_front(std::string_view name, std::string value) {
  const auto lower = ascii_lower(name);
  // Unlike `insert`, the old entry goes away entirely, so the name moves to the front and is not
  // listed twice.
  std::erase_if(entries_, [&](const Entry& e) { return e.name == lower; });
  entries_.insert(entries_.begin(), Entry{lower, {std::move(value)}});
}

bool HeaderMap::contains(std::string_view name) const { return first(name) != nullptr; }

// The pointer leads into the map's own storage; a later append or insert may invalidate it.
const std::string* HeaderMap::first(std::string_view name) const {
  const auto lower = ascii_lower(name);
  for (const auto& entry : entries_) {
    if (entry.name == lower && !entry.values.empty()) return &entry.values.front();
  }
  return nullptr;
}

std::vector<HeaderPair> HeaderMap::pairs() const {
  std::vector<HeaderPair> out;
  for (const auto& entry : entries_) {
    for (const auto& value : entry.values) out.emplace_back(entry.name, value);
  }
  return out;
}

namespace {

// `name` must be given in lower case, as only the pair's side is lowered. A header with an empty
// value still counts as present.
bool pairs_have(const std::vector<HeaderPair>& pairs, std::string_view name) {
  return std::any_of(pairs.begin(), pairs.end(), [&](const HeaderPair& p) { return ascii_lower(p.first) == name; });
}

// A request target goes on the wire verbatim: no white space or control bytes.
std::optional<std::string> target_fault(std::string_view target) {
  for (unsigned char c : target) {
    if (c <= 0x20 || c == 0x7F) return fmt::format("invalid byte 0x{:02X} in the request target", c);
  }
  if (target.empty()) return std::string("empty request target");
  return std::nullopt;
}

}  // namespace

Result<OutgoingRequest> build_request_headers(const RequestHeadInput& input) {
  const HopRequest& hop = *input.hop;
  OutgoingRequest out;
  out.method = hop.method;
  out.http2 = input.use_http2;
  out.target = input.use_http2 || input.forward_to_proxy ? hop.url.href_without_fragment() : hop.url.path_and_query();
  if (auto fault = target_fault(out.target)) {
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("Invalid request URI '{}': {}", out.target, *fault));
  }

  for (const auto& [name, value] : hop.headers) {
    // Over HTTP/2 the host is carried by the absolute target, so a Host header from the user is
    // left out.
    if (input.use_http2 && ascii_lower(name) == "host") continue;
    out.headers.append(name, value);
  }
  if (!input.use_http2 && !pairs_have(hop.headers, "host")) {
    const std::string host = hop.url.host_text();
    if (!is_valid_header_value(host)) return make_error(CoreErrorKind::InvalidConfig, "Invalid Host header");
    out.headers.insert_front("host", host);
  }

  // This switch also governs the jar's cookies below, but not Host, the content type or the proxy
  // credentials.
  const bool defaults = hop.network.add_default_headers;
  if (defaults && !pairs_have(hop.headers, "user-agent")) {
    out.headers.insert("user-agent", std::string(kDefaultUserAgent));
  }
  if (defaults && !pairs_have(hop.headers, "accept")) out.headers.insert("accept", std::string(kDefaultAccept));
  if (defaults && hop.network.decompress && !pairs_have(hop.headers, "accept-encoding")) {
    out.headers.insert("accept-encoding", std::string(kDefaultAcceptEncoding));
  }

  // The jar's cookies, merged into the user's own Cookie header.
  if (defaults && hop.network.use_cookie_jar && hop.jar_cookie) {
    // When the merge yields nothing, the Cookie header copied from the hop stays as it is.
    if (auto merged = merge_cookie_header(out.headers.first("cookie"), *hop.jar_cookie)) {
      out.headers.insert("cookie", std::move(*merged));
    }
  }

  const bool has_body = hop.body && !hop.body->empty();
  // A content type holding a control byte is skipped and the send goes on, whereas a bad Host ends
  // it with an error.
  if (hop.network.add_body_content_type && has_body && !pairs_have(hop.headers, "content-type") && hop.content_type &&
      is_valid_header_value(*hop.content_type)) {
    out.headers.insert("content-type", *hop.content_type);
  }
  if (input.forward_to_proxy && input.proxy_authorization) {
    out.headers.insert("proxy-authorization", *input.proxy_authorization);
  }
  out.body = hop.body;
  return out;
}

}  // namespace corvanite
