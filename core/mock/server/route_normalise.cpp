#include "core/mock/server/route_normalise.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "core/mock/routes/compiled_route.h"
#include "core/util/text.h"
#include "core/util/utf8.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace {

bool is_header_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), is_http_token_char);
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string trimmed_text(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

Result<void> normalise_responses(MockRoute& route) {
  if (route.responses.empty()) route.responses.push_back(new_default_mock_route().responses.front());
  if (route.responses.size() > kMaxMockResponses) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("A route can have at most {} responses", kMaxMockResponses));
  }
  for (MockResponse& response : route.responses) {
    if (is_blank_text(response.id)) response.id = new_mock_id("rs");
    response.name = trimmed_text(response.name);
    if (response.status < 100 || response.status > 999) {
      return make_error(CoreErrorKind::InvalidConfig,
                        fmt::format("{} is not a valid HTTP status code (100-999)", response.status));
    }
    if (response.delay_ms > kMaxMockResponseDelayMs) {
      return make_error(CoreErrorKind::InvalidConfig,
                        fmt::format("A response delay can be at most {} ms", kMaxMockResponseDelayMs));
    }
    for (const KeyValueRow& row : response.headers) {
      if (!row.enabled) continue;
      const std::string_view key = trim_unicode_whitespace(row.key);
      if (key.empty()) continue;
      if (!is_header_name(key)) {
        return make_error(CoreErrorKind::InvalidConfig, fmt::format("'{}' is not a valid header name", row.key));
      }
    }
  }
  std::unordered_set<std::string> seen;
  for (MockResponse& response : route.responses) {
    if (!seen.insert(response.id).second) {
      response.id = new_mock_id("rs");
      seen.insert(response.id);
    }
  }
  return {};
}

}  // namespace

std::string new_mock_id(std::string_view prefix) {
  return fmt::format("{}-{}", prefix, uuid_v4_hex().substr(0, 10));
}

Result<MockRoute> normalize_mock_route(MockRoute route) {
  route.method = upper_ascii(trim_unicode_whitespace(route.method));
  if (route.method.empty() || route.method == "*") route.method = "ANY";
  route.path = trimmed_text(route.path);
  if (!route.path.starts_with('/')) route.path.insert(route.path.begin(), '/');
  route.name = trimmed_text(route.name);
  CORV_TRY(normalise_responses(route));
  if (route.rules.size() > kMaxMockRules) {
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("A route can have at most {} rules", kMaxMockRules));
  }
  for (MockRule& rule : route.rules) {
    if (is_blank_text(rule.id)) rule.id = new_mock_id("rl");
    rule.name = trimmed_text(rule.name);
  }
  const bool default_named = std::any_of(route.responses.begin(), route.responses.end(),
                                         [&](const MockResponse& r) { return r.id == route.default_response_id; });
  if (!default_named) route.default_response_id = route.responses.front().id;
  if (is_blank_text(route.script)) {
    route.script.clear();
  } else if (utf8_code_points(route.script).size() > kMaxMockScriptCharacters) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("A route script can be at most {} characters", kMaxMockScriptCharacters));
  }
  CORV_TRY(compile_mock_route(route));
  return route;
}

}  // namespace corvanite
