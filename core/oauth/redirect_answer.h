#pragma once
// What the sign-in's listener does with one browser request: the answer it writes and
// whether that request ends the wait.
//
// Any redirect with parameters on the callback path ends the wait: the browser gets the
// failure page of an `error`, else the signed-in page, before anything of it is checked.
// The sign-in then judges the parameters (redirect_failure): one with a missing or wrong
// `state` ends it with the state message and never reaches the token endpoint.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/oauth/redirect_query.h"

namespace corvanite {

struct RedirectAnswer {
  std::string status;  //!< "200 OK", "400 Bad Request" or "404 Not Found"
  std::string body;
  std::optional<RedirectQuery> finished;  //!< the redirect's pairs when this request ends the wait
};

//! The answer to one request head (bytes as received, at most about 16 KiB).
RedirectAnswer answer_redirect_request(std::string_view head, std::string_view callback_path, bool implicit);

//! The message of a redirect whose state does not match the sign-in.
inline constexpr std::string_view kStateMismatchMessage =
    "The redirect's state does not match the request (possible CSRF). Try again.";

//! The failure of a redirect that ended the wait, judged before any token is taken from
//! it, in this order: the authorization server's `error` ("The authorization server
//! returned '<error>' <description>"), then a `state` missing or not exactly the sign-in's
//! (kStateMismatchMessage). None when the redirect may go on to its token.
std::optional<CoreError> redirect_failure(const RedirectQuery& query, std::string_view state);

}  // namespace corvanite
