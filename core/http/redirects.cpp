#include "core/http/redirects.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/http/request_head.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

// The first Location value, when it is visible ASCII text (tabs allowed).
std::optional<std::string> usable_location(const std::vector<HeaderPair>& headers) {
  for (const auto& [name, value] : headers) {
    if (ascii_lower(name) != "location") continue;
    const bool visible = std::all_of(value.begin(), value.end(), [](char ch) {
      const auto c = static_cast<unsigned char>(ch);
      return c == '\t' || (c >= 0x20 && c <= 0x7E);
    });
    if (!visible) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

}  // namespace

bool is_redirect_status(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

RedirectMethod redirect_method(std::uint16_t status, std::string_view method) {
  if ((status == 301 || status == 302) && method == "POST") return {"GET", true};
  if (status == 303) return {method == "HEAD" ? std::string("HEAD") : std::string("GET"), true};
  return {std::string(method), false};
}

bool same_origin(const url::Url& a, const url::Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port_or_default() == b.port_or_default();
}

void drop_credential_headers(std::vector<HeaderPair>& headers, const std::optional<std::string>& api_key_header) {
  const std::string api_key = api_key_header ? ascii_lower(*api_key_header) : std::string();
  std::erase_if(headers, [&](const HeaderPair& pair) {
    const std::string name = ascii_lower(pair.first);
    return name == "authorization" || name == "cookie" || name == "proxy-authorization" ||
           name.starts_with("x-amz-") || (!api_key.empty() && name == api_key);
  });
}

Result<std::optional<RedirectHop>> apply_redirect_step(std::uint16_t status,
                                                       const std::vector<HeaderPair>& response_headers,
                                                       const RedirectPolicy& policy, std::size_t followed_so_far,
                                                       RedirectableRequest& request, std::vector<std::string>& warnings) {
  const auto location = usable_location(response_headers);
  if (!location || !policy.follow_redirects || !is_redirect_status(status)) return std::nullopt;
  if (followed_so_far >= policy.max_redirects) {
    warnings.push_back(fmt::format("Stopped after {} redirects (max redirects limit)", policy.max_redirects));
    return std::nullopt;
  }
  auto next = url::parse_url(*location, &request.url);
  if (!next) {
    return make_error(CoreErrorKind::NetworkError, fmt::format("Invalid redirect Location '{}': {}", *location, next.error()));
  }
  if (next->scheme != "http" && next->scheme != "https") {
    // javascript:, file:, data: and the like name nothing this client can fetch.
    return make_error(CoreErrorKind::NetworkError,
                      fmt::format("Redirect to '{}' was not followed: only http and https locations are followed, this "
                                  "one is '{}:'",
                                  *location, next->scheme));
  }
  if (policy.same_origin_only && !same_origin(request.url, *next)) {
    warnings.push_back(fmt::format("Redirect to '{}' was not followed: it leaves the origin of this request", *location));
    return std::nullopt;
  }
  RedirectHop hop{status, request.method, request.url.href(), next->href()};

  auto [method, drop_body] = redirect_method(status, request.method);
  request.method = std::move(method);
  if (drop_body) {
    request.body = std::make_shared<const std::string>();
    request.content_type.reset();
    std::erase_if(request.headers, [](const HeaderPair& pair) {
      const std::string name = ascii_lower(pair.first);
      return name == "content-length" || name == "content-type";
    });
  }
  // Credentials belong to the origin they were written for; a Cookie for the new origin
  // comes from the jar again on the next hop.
  if (!same_origin(request.url, *next)) drop_credential_headers(request.headers, policy.api_key_header);
  request.url = std::move(*next);
  return hop;
}

}  // namespace corvanite
