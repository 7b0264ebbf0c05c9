#include "core/capture/draft_credentials.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "core/util/base64.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

//! The rows named `name` (any letter case), taken out of `headers` in order.
std::vector<KeyValueRow> take_rows(std::vector<KeyValueRow>& headers, std::string_view name) {
  std::vector<KeyValueRow> taken;
  auto named = [name](const KeyValueRow& row) { return equal_ignoring_ascii_case(row.key, name); };
  std::copy_if(headers.begin(), headers.end(), std::back_inserter(taken), named);
  std::erase_if(headers, named);
  return taken;
}

//! "Basic <base64 of user:password>" whose parts give back this very value when sent
//! (the sender writes the scheme word as "Basic").
bool read_basic(std::string_view scheme, std::string_view credentials, BasicAuth& basic) {
  if (scheme != "Basic") return false;
  auto decoded = base64_decode(credentials);
  if (!decoded || !is_valid_utf8(*decoded)) return false;
  const auto colon = decoded->find(':');
  if (colon == std::string::npos) return false;
  if (base64_encode(*decoded) != credentials) return false;
  basic.username = decoded->substr(0, colon);
  basic.password = decoded->substr(colon + 1);
  return !basic.username.empty() || !basic.password.empty();
}

//! The Authorization value as the tab's auth, and its note.
std::string authorization_into_auth(AuthConfig& auth, const std::string& value) {
  const auto space = value.find(' ');
  const std::string_view scheme = std::string_view(value).substr(0, space);
  const std::string_view rest =
      space == std::string::npos ? std::string_view() : std::string_view(value).substr(space + 1);
  if (space != std::string::npos && read_basic(scheme, rest, auth.basic)) {
    auth.type = AuthType::Basic;
    return "The captured Authorization header became the request's Basic Auth; its password is kept in the keychain "
           "when the request is saved.";
  }
  // Sent as "<prefix> <token>", both trimmed: only a value of exactly that form is kept so.
  const bool bearer_form = space != std::string::npos && !scheme.empty() && !rest.empty() &&
                           trim_unicode_whitespace(rest) == rest && trim_unicode_whitespace(scheme) == scheme &&
                           rest.find(' ') == std::string_view::npos && equal_ignoring_ascii_case(scheme, "bearer");
  if (bearer_form) {
    auth.type = AuthType::Bearer;
    auth.bearer.prefix = std::string(scheme);
    auth.bearer.token = std::string(rest);
    return "The captured Authorization header became the request's Bearer Token auth; its token is kept in the "
           "keychain when the request is saved.";
  }
  auth.type = AuthType::ApiKey;
  auth.api_key.key = "Authorization";
  auth.api_key.value = value;
  auth.api_key.location = ApiKeyLocation::Header;
  return "The captured Authorization header became the request's API Key auth (a header named Authorization); its "
         "value is kept in the keychain when the request is saved.";
}

}  // namespace

std::vector<std::string> move_captured_credentials(RequestTabState& tab, const std::vector<KeyValueRow>& captured) {
  std::vector<std::string> notes;
  const std::vector<KeyValueRow> authorizations = take_rows(tab.headers, "authorization");
  const std::vector<KeyValueRow> cookies = take_rows(tab.headers, "cookie");
  if (!authorizations.empty()) {
    notes.push_back(authorization_into_auth(tab.auth, authorizations.front().value));
    if (authorizations.size() > 1) {
      notes.push_back(fmt::format("Only the first of the {} captured Authorization headers was carried over.",
                                  authorizations.size()));
    }
  }
  if (!cookies.empty()) {
    if (authorizations.empty()) {
      std::string joined;
      for (const auto& row : cookies) {
        if (!joined.empty()) joined += "; ";
        joined += row.value;
      }
      tab.auth.type = AuthType::ApiKey;
      tab.auth.api_key.key = "Cookie";
      tab.auth.api_key.value = std::move(joined);
      tab.auth.api_key.location = ApiKeyLocation::Header;
      notes.push_back(
          "The captured Cookie header became the request's API Key auth (a header named Cookie); its value is kept in "
          "the keychain when the request is saved.");
    } else {
      notes.push_back(
          "The captured Cookie header was left out: the request's auth holds the captured Authorization header, "
          "and a cookie is never copied as a plain header.");
    }
  }
  const bool proxy_credentials = std::any_of(captured.begin(), captured.end(), [](const KeyValueRow& row) {
    return equal_ignoring_ascii_case(row.key, "proxy-authorization");
  });
  if (proxy_credentials) {
    notes.push_back(
        "The captured Proxy-Authorization header was left out: it was the client's credential for a proxy, not for "
        "this request.");
  }
  return notes;
}

}  // namespace corvanite
