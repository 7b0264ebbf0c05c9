#include "core/pipeline/auth_apply.h"

#include <fmt/format.h>

#include "core/auth/jwt/jwt_builder.h"
#include "core/oauth/token_owner.h"
#include "core/oauth/token_store.h"
#include "core/pipeline/oauth2_on_send.h"
#include "core/pipeline/prepare.h"
#include "core/storage/collections_fs/collection_summary.h"
#include "core/context/send_context.h"
#include "core/http/body/request_body.h"
#include "core/http/request_head.h"
#include "core/util/base64.h"
#include "core/util/text.h"
#include "core/util/time_format.h"

namespace corvanite::pipeline {

namespace {

bool is_enabled_header(const KeyValueRow& row, std::string_view lower_name) {
  return row.enabled && ascii_lower(trim_unicode_whitespace(row.key)) == lower_name;
}

Status problem(std::string message) { return make_error(CoreErrorKind::InvalidConfig, std::move(message)); }

//! Sets the header and records what was placed when the request's own row did not win.
void place_header(RequestTabState& tab, std::string_view name, std::string value, std::vector<std::string>& notes,
                  AuthPlacement& placement) {
  const std::size_t before = tab.headers.size();
  const std::string copy = value;
  set_auth_header(tab, name, std::move(value), notes);
  if (tab.headers.size() != before) {
    placement.header_names.emplace_back(name);
    placement.values.push_back(copy);
  }
}

void apply_api_key_cookie(RequestTabState& tab, const std::string& key, const std::string& value,
                          AuthPlacement& placement) {
  const std::string pair = key + "=" + value;
  placement.values.push_back(pair);
  if (!value.empty()) placement.values.push_back(value);
  for (auto& row : tab.headers) {
    if (!is_enabled_header(row, "cookie")) continue;
    if (trim_unicode_whitespace(row.value).empty()) {
      row.value = pair;
    } else {
      while (!row.value.empty() && (row.value.back() == ';' || row.value.back() == ' ')) row.value.pop_back();
      row.value += "; " + pair;
    }
    return;
  }
  append_auth_header_row(tab, "Cookie", pair);
  placement.header_names.emplace_back("Cookie");
}

constexpr std::string_view kNoOAuth2TokenMessage =
    "OAuth 2.0 has no access token yet. Open the Auth tab and click \"Get New Access Token\".";

CoreError no_oauth2_token() { return CoreError{CoreErrorKind::InvalidConfig, std::string(kNoOAuth2TokenMessage)}; }

//! The access token stored for the configuration when its record exists, may be sent by
//! the asker (oauth2_token_use), has not expired and its keychain entry reads; else the
//! problem: a token the asker may not send, with why, and "no token" in every other case,
//! failures included.
Result<std::string> stored_oauth2_access_token(const SendContext& engine, const OAuth2Auth& config,
                                               const OAuth2TokenAsker& asker) {
  const std::string key = oauth2_token_key(config);
  auto record = find_oauth2_token(engine.storage, key);
  if (!record || !*record) return std::unexpected(no_oauth2_token());
  if (const OAuth2TokenUse use = oauth2_token_use(engine.storage, **record, asker, config); !may_send_token(use)) {
    return std::unexpected(oauth2_token_refusal(use));
  }
  if (oauth2_token_is_expired(**record)) return std::unexpected(no_oauth2_token());
  auto token = get_secret(engine.storage.vault, oauth2_secret_id(key, "access"));
  if (!token) return std::unexpected(no_oauth2_token());
  return std::move(*token);
}

}  // namespace

std::string_view auth_scheme_name(AuthType type) {
  switch (type) {
    case AuthType::Inherit: return "Inherit";
    case AuthType::None: return "No Auth";
    case AuthType::Basic: return "Basic Auth";
    case AuthType::Bearer: return "Bearer Token";
    case AuthType::ApiKey: return "API Key";
    case AuthType::Digest: return "Digest Auth";
    case AuthType::Jwt: return "JWT Bearer";
    case AuthType::AwsSigV4: return "AWS Signature";
    case AuthType::OAuth2: return "OAuth 2.0";
  }
  return "No Auth";
}

std::string_view jwt_algorithm_name(JwtAlgorithm algorithm) {
  return kJwtAlgorithmNames[static_cast<std::size_t>(algorithm)];
}

void append_auth_header_row(RequestTabState& tab, std::string_view name, std::string value) {
  tab.headers.push_back(KeyValueRow{"auth-" + ascii_lower(name), std::string(name), std::move(value), "Added by Auth", true});
}

void set_auth_header(RequestTabState& tab, std::string_view name, std::string value, std::vector<std::string>& notes) {
  const std::string lower = ascii_lower(name);
  for (const auto& row : tab.headers) {
    if (is_enabled_header(row, lower)) {
      notes.push_back(
          fmt::format("The Headers tab already sets '{}', so it was sent instead of the Auth tab value.", name));
      return;
    }
  }
  append_auth_header_row(tab, name, std::move(value));
  notes.push_back(fmt::format("'{}' header added", name));
}

std::string prefix_token(std::string_view prefix, std::string_view token) {
  const std::string_view trimmed = trim_unicode_whitespace(prefix);
  if (trimmed.empty()) return std::string(token);
  return fmt::format("{} {}", trimmed, token);
}

std::string append_query_param(std::string_view url, std::string_view name, std::string_view value) {
  const auto hash = url.find('#');
  const std::string_view base = url.substr(0, hash);
  std::string out(base);
  if (base.find('?') != std::string_view::npos) {
    if (!base.ends_with('?') && !base.ends_with('&')) out += '&';
  } else {
    out += '?';
  }
  out += form_urlencode(name);
  out += '=';
  out += form_urlencode(value);
  if (hash != std::string_view::npos) out += url.substr(hash);
  return out;
}

namespace {

//! A token signed now, placed in the header or the query. It is a credential: the
//! history copy masks it wherever it went.
Status apply_jwt(RequestTabState& tab, std::vector<std::string>& notes, AuthPlacement& placement) {
  const JwtAuth& jwt = tab.auth.jwt;
  const std::string token = CORV_TRY(build_jwt(jwt, unix_seconds_now()));
  if (jwt.placement == JwtPlacement::Query) {
    std::string name(trim_unicode_whitespace(jwt.query_param));
    if (name.empty()) name = "token";
    tab.url = append_query_param(tab.url, name, token);
    placement.query_params.push_back(append_query_param("", name, token).substr(1));
    notes.push_back(fmt::format("JWT added as query parameter '{}'", name));
  } else {
    place_header(tab, "Authorization", prefix_token(jwt.header_prefix, token), notes, placement);
  }
  placement.values.push_back(token);
  notes.push_back(fmt::format("JWT signed with {}", jwt_algorithm_name(jwt.algorithm)));
  return {};
}

}  // namespace

Status apply_request_auth(const SendContext& engine, RequestTabState& tab, std::vector<std::string>& notes,
                          AuthPlacement& placement, const std::optional<std::string>& oauth2_access_token,
                          std::string_view auth_source) {
  const AuthConfig& auth = tab.auth;
  switch (auth.type) {
    case AuthType::Inherit:
    case AuthType::None:
      return {};
    case AuthType::Basic: {
      if (auth.basic.username.empty() && auth.basic.password.empty()) {
        return problem("Basic Auth is selected but the username and password are empty");
      }
      const std::string encoded = base64_encode(auth.basic.username + ":" + auth.basic.password);
      place_header(tab, "Authorization", "Basic " + encoded, notes, placement);
      return {};
    }
    case AuthType::Bearer: {
      const std::string token(trim_unicode_whitespace(auth.bearer.token));
      if (token.empty()) return problem("Bearer Token is selected but the token is empty");
      place_header(tab, "Authorization", prefix_token(auth.bearer.prefix, token), notes, placement);
      placement.values.push_back(token);
      return {};
    }
    case AuthType::ApiKey: {
      const std::string key(trim_unicode_whitespace(auth.api_key.key));
      if (key.empty()) return problem("API Key auth is selected but the key name is empty");
      const std::string value = auth.api_key.value;
      switch (auth.api_key.location) {
        case ApiKeyLocation::Header:
          place_header(tab, key, value, notes, placement);
          return {};
        case ApiKeyLocation::Query:
          tab.url = append_query_param(tab.url, key, value);
          if (!value.empty()) placement.values.push_back(value);
          placement.query_params.push_back(append_query_param("", key, value).substr(1));
          notes.push_back(fmt::format("Query parameter '{}' added", key));
          return {};
        case ApiKeyLocation::Cookie:
          apply_api_key_cookie(tab, key, value, placement);
          notes.push_back(fmt::format("Cookie '{}' added", key));
          return {};
      }
      return {};
    }
    case AuthType::OAuth2: {
      // The token was made sure of before preparation: the one it obtained, as issued, or
      // else the stored one, where anything short of a stored, unexpired, readable token
      // that the request may send is a problem.
      std::optional<std::string> token = oauth2_access_token;
      if (!token) {
        const auto collections = collection_snapshot(engine);
        auto stored =
            stored_oauth2_access_token(engine, auth.oauth2, oauth2_token_asker(*collections, tab, auth_source));
        if (!stored) return std::unexpected(std::move(stored).error());
        token = std::move(*stored);
      }
      place_header(tab, "Authorization", prefix_token(auth.oauth2.header_prefix, *token), notes, placement);
      placement.values.push_back(*token);
      return {};
    }
    case AuthType::Jwt:
      return apply_jwt(tab, notes, placement);
    // The HTTP engine answers the Digest challenge and signs Signature V4 while it sends:
    // nothing is placed here, and no note is written.
    case AuthType::Digest:
    case AuthType::AwsSigV4:
      return {};
  }
  return {};
}

}  // namespace corvanite::pipeline
