#pragma once
// The OAuth 2.0 browser sign-in (RFC 6749 sections 4.1 and 4.2, RFC 7636 PKCE, RFC 8252
// loopback redirects). The flow checks the configuration, listens on the redirect URI's
// loopback port, hands the authorization URL to the user interface ("open_browser") and
// waits for the browser's redirect. The wait ends with the redirect, the engine's sign-in
// cancel, or after five minutes. The listener is closed before the code is exchanged at
// the token endpoint; an implicit grant takes the token from the redirect itself.
//
// The flow runs inside its caller's task: destroying that task closes the listener.

#include <chrono>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/models/auth_config.h"
#include "core/oauth/oauth2_progress.h"
#include "core/oauth/token_store.h"
#include "core/error.h"

namespace corvanite {

struct SendContext;

//! How long a sign-in waits for the browser.
inline constexpr std::chrono::seconds kBrowserWaitLimit{300};
//! How long one browser connection may take to send its request head, from the accept.
inline constexpr std::chrono::seconds kRedirectReadLimit{5};

//! Timing of one sign-in. Tests shorten the wait; the texts keep naming five minutes.
struct SignInTiming {
  std::chrono::steady_clock::duration browser_wait = kBrowserWaitLimit;
  std::chrono::steady_clock::duration read_limit = kRedirectReadLimit;
};

//! The authorization-code or implicit grant of `config` (already rendered), with its
//! progress on `progress`. Other grants fail without a listener.
boost::asio::awaitable<Result<OAuth2TokenResponse>> oauth_authorization_code_flow(SendContext engine,
                                                                                  OAuth2Auth config,
                                                                                  OAuth2ProgressSink progress,
                                                                                  SignInTiming timing = {});

}  // namespace corvanite
