#pragma once
// The auth step of request preparation: the selected scheme written into the request as
// a header, a query parameter or a cookie pair, with a short note for the user. Digest
// and AWS Signature V4 are answered and signed by the HTTP engine while it sends; the
// schemes it does not sign report that as the problem. A JWT is signed here, afresh for
// every send; OAuth 2.0 sends the stored access token of its configuration, or reports
// that there is none.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/models/request_tab.h"

namespace corvanite {
struct SendContext;
}  // namespace corvanite

namespace corvanite::pipeline {


//! What the auth step put into the request, so that the copy written to the history can
//! mask exactly that (the credential travels in clear only on the wire).
struct AuthPlacement {
  std::vector<std::string> header_names;  //!< headers it added (their values are credentials)
  std::vector<std::string> values;        //!< every credential value it placed (header value, parameter, cookie pair)
  //! Query parameters it appended, as written into the URL ("name=value", form-encoded).
  std::vector<std::string> query_params;
};

//! Applies `tab.auth` (secrets already read, templates resolved). On success the tab is
//! changed and notes appended; on a problem nothing is changed and the problem comes back
//! (kind InvalidConfig for the fixed messages). OAuth 2.0 places `oauth2_access_token`
//! when given (the token the send just obtained), else the stored token where the tab, its
//! auth taken from `auth_source`, may send it (oauth2_token_use; AuthError saying why not).
Status apply_request_auth(const SendContext& engine, RequestTabState& tab, std::vector<std::string>& notes,
                          AuthPlacement& placement,
                          const std::optional<std::string>& oauth2_access_token = std::nullopt,
                          std::string_view auth_source = "Request");

//! Adds the header unless an enabled row of the same name (trimmed, ASCII case ignored)
//! exists; the user's row then wins and a note says so.
void set_auth_header(RequestTabState& tab, std::string_view name, std::string value, std::vector<std::string>& notes);

//! Appends {id "auth-<lower name>", name, value, "Added by Auth", enabled}.
void append_auth_header_row(RequestTabState& tab, std::string_view name, std::string value);

//! "<trimmed prefix> <token>", or the token alone when the prefix is blank.
std::string prefix_token(std::string_view prefix, std::string_view token);

//! `url` with name=value appended to its query (form-urlencoded), before any fragment.
std::string append_query_param(std::string_view url, std::string_view name, std::string_view value);

std::string_view jwt_algorithm_name(JwtAlgorithm algorithm);

//! Display name of a scheme ("Basic Auth", "Bearer Token", …).
std::string_view auth_scheme_name(AuthType type);

}  // namespace corvanite::pipeline
