#pragma once
// The browser side of a sign-in before anything listens: the redirect URI and where it
// makes the sign-in listen, then the authorization URL with its state and PKCE challenge.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/models/auth_config.h"
#include "core/error.h"

namespace corvanite {

//! Where one sign-in receives the browser's redirect.
struct RedirectTarget {
  std::string redirect_uri;   //!< as configured (trimmed) or the default, used as written everywhere
  std::string callback_path;  //!< the parsed URI's path ("/" when it has none)
  std::string bind_address;   //!< "::1" for [::1], else "127.0.0.1" (localhost included)
  std::uint16_t port = 80;    //!< the URI's port, 80 when it names none
};

//! The configured redirect URI trimmed, or "http://127.0.0.1:53682/callback" when blank.
std::string effective_redirect_uri(std::string_view redirect_uri);

//! The checks made before the listener opens, in order: an Auth URL, a client id, a
//! redirect URI that parses, and is `http` on 127.0.0.1, localhost or [::1]. AuthError.
Result<RedirectTarget> check_sign_in_settings(const OAuth2Auth& config);

//! What the browser is sent to, and what the sign-in keeps to check and exchange.
struct AuthorizationRequest {
  std::string url;
  std::string state;                        //!< 22 base64url characters
  std::optional<std::string> code_verifier; //!< 43 base64url characters, PKCE only
};

//! The PKCE challenge of a verifier: the verifier itself (plain) or the base64url SHA-256.
std::string pkce_challenge(std::string_view verifier, PkceMethod method);

//! Adds the extra parameter "audience" behind the standard ones.
std::vector<std::pair<std::string, std::string>>& add_audience_param(
    std::vector<std::pair<std::string, std::string>>& params, std::string value);

//! A fresh state (and verifier, for the code grant with PKCE) and the authorization URL:
//! the trimmed Auth URL with `response_type`, `client_id`, `state`, `code_challenge`,
//! `code_challenge_method`, `redirect_uri`, `scope`, `audience` form-encoded behind its own
//! query. AuthError "Invalid Auth URL: …"; Internal when no random bytes can be had.
Result<AuthorizationRequest> build_authorization_request(const OAuth2Auth& config, const RedirectTarget& target);

}  // namespace corvanite
