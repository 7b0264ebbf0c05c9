/*
 * Prepares a browser sign-in without opening a listener or sending anything. The settings are
 * checked first, which yields the redirect target; the URL builder then takes that target together
 * with the same settings. The state and verifier it draws are returned beside the URL, because the
 * caller needs them again when the redirect arrives and when the code is exchanged.
 */
#include "core/oauth/authorization_request.h"

#include <fmt/core.h>

#include "core/oauth/token_client.h"
#include "core/http/body/request_body.h"
#include "core/url/url.h"
#include "core/util/base64.h"
#include "core/util/crypto.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

constexpr std::string_view kDefaultRedirectUri = "http://127.0.0.1:53682/callback";
// 16 bytes are 128 bits; at 6 bits a character, unpadded base64url needs 22 characters.
constexpr std::size_t kStateBytes = 16;
// 32 bytes are 256 bits and give 43 characters, the shortest verifier PKCE allows.
constexpr std::size_t kVerifierBytes = 32;

Result<std::string> random_base64url(std::size_t count) {
  auto bytes = secure_random_bytes(count);
  // There is no weaker fallback: without random bytes the sign-in stops here.
  if (!bytes) return make_error(CoreErrorKind::Internal, "The system's secure random source failed");
  return base64url_encode(*bytes);
}

}  // namespace

std::string effective_redirect_uri(std::string_view redirect_uri) {
  const std::string_view trimmed = trim_unicode_whitespace(redirect_uri);
  return std::string(trimmed.empty() ? kDefaultRedirectUri : trimmed);
}

Result<RedirectTarget> check_sign_in_settings(const OAuth2Auth& config) {
  if (trim_unicode_whitespace(config.auth_url).empty()) {
    return make_error(CoreErrorKind::AuthError, "OAuth 2.0: enter the Auth URL (authorization endpoint)");
  }
  if (trim_unicode_whitespace(config.client_id).empty()) {
    return make_error(CoreErrorKind::AuthError, "OAuth 2.0: enter the Client ID");
  }
  RedirectTarget target;
  // Kept as written and not rebuilt from the parsed URL, since parsing may normalize it and
  // servers compare the redirect URI with the registered one as text.
  target.redirect_uri = effective_redirect_uri(config.redirect_uri);
  auto parsed = url::parse_url(target.redirect_uri);
  if (!parsed) {
    return make_error(CoreErrorKind::AuthError,
                      fmt::format("Invalid redirect URI '{}': {}", target.redirect_uri, parsed.error()));
  }
  // A URI without a host becomes an empty string, which fails the loopback test below.
  const std::string host = parsed->host.value_or("");
  const bool loopback = host == "127.0.0.1" || host == "localhost" || host == "[::1]";
  if (!loopback || parsed->scheme != "http") {
    return make_error(CoreErrorKind::AuthError,
                      fmt::format("The redirect URI must be http://127.0.0.1:<port>/... or "
                                  "http://localhost:<port>/... so Corvanite can receive the browser redirect "
                                  "(got '{}')",
                                  target.redirect_uri));
  }
  target.callback_path = parsed->pathname();
  target.bind_address = host == "[::1]" ? "::1" : "127.0.0.1";
  target.port = parsed->port.value_or(80);
  return target;
}

std::string pkce_challenge(std::string_view verifier, PkceMethod method) {
  if (method == PkceMethod::Plain) return std::string(verifier);
  // The hash's raw bytes are encoded, not their hex text: 32 bytes become 43 characters.
  return base64url_encode(digest_bytes(DigestAlgorithm::Sha256, verifier));
}

std::vector<std::pair<std::string, std::string>>& add_audience_param(
    std::vector<std::pair<std::string, std::string>>& params, std::string value) {
  // Appends to the caller's own vector and returns that same one, so calls can be chained.
  params.emplace_back("audience", std::move(value));
  return params;
}

// Each call draws a new state and verifier, so the result belongs to one sign-in and must be kept
// with it.
Result<AuthorizationRequest> build_authorization_request(const OAuth2Auth& config, const RedirectTarget& target) {
  auto base = url::parse_url(trim_unicode_whitespace(config.auth_url));
  if (!base) return make_error(CoreErrorKind::AuthError, fmt::format("Invalid Auth URL: {}", base.error()));

  const bool implicit = config.grant_type == OAuth2GrantType::Implicit;
  AuthorizationRequest request;
  request.state = CORV_TRY(random_base64url(kStateBytes));
  std::vector<std::pair<std::string, std::string>> params;
  params.emplace_back("response_type", implicit ? "token" : "code");
  params.emplace_back("client_id", std::string(trim_unicode_whitespace(config.client_id)));
  params.emplace_back("state", request.state);
  // The implicit grant gets its token in the redirect and exchanges no code, so a verifier would
  // have no use; `code_verifier` then stays empty even if PKCE is switched on.
  if (!implicit && config.use_pkce) {
    request.code_verifier = CORV_TRY(random_base64url(kVerifierBytes));
    params.emplace_back("code_challenge", pkce_challenge(*request.code_verifier, config.pkce_method));
    params.emplace_back("code_challenge_method", config.pkce_method == PkceMethod::Plain ? "plain" : "S256");
  }
  params.emplace_back("redirect_uri", target.redirect_uri);
  const std::vector<std::string> scopes = split_scopes(config.scope);
  if (!scopes.empty()) {
    std::string joined;
    // The separator goes before every scope but the first: "read" and "write" give "read write".
    for (const auto& scope : scopes) joined += (joined.empty() ? "" : " ") + scope;
    params.emplace_back("scope", std::move(joined));
  }
  const std::string_view audience = trim_unicode_whitespace(config.audience);
  if (!audience.empty()) add_audience_param(params, std::string(audience));

  // Parameters already in the Auth URL stay in front: `tenant=a` becomes
  // `tenant=a&response_type=code&...`. With no query of its own, the first parameter gets no
  // leading `&`.
  std::string query = base->query.value_or("");
  for (const auto& [name, value] : params) {
    if (!query.empty()) query += '&';
    query += form_urlencode(name) + "=" + form_urlencode(value);
  }
  base->query = std::move(query);
  request.url = base->href();
  return request;
}

}  // namespace corvanite
