#pragma once
// What the sign-in's listener does with one browser request: the answer it writes and
// whether that request ends the wait.
//
// The `state` is checked before anything else of a redirect with parameters: a missing or
// wrong one gets 400 with the state failure page and the sign-in keeps waiting, so that
// no other page can end (or pretend to complete) the user's sign-in; an `error` counts
// only with the right `state`.

#include <optional>
#include <string>
#include <string_view>

#include "core/oauth/redirect_query.h"

namespace corvanite {

struct RedirectAnswer {
  std::string status;  //!< "200 OK", "400 Bad Request" or "404 Not Found"
  std::string body;
  std::optional<RedirectQuery> finished;  //!< the redirect's pairs when this request ends the wait
};

//! The answer to one request head (bytes as received, at most about 16 KiB).
RedirectAnswer answer_redirect_request(std::string_view head, std::string_view callback_path, bool implicit,
                                       std::string_view state);

//! The message of a redirect whose state does not match the sign-in.
inline constexpr std::string_view kStateMismatchMessage =
    "The redirect's state does not match the request (possible CSRF). Try again.";

}  // namespace corvanite
