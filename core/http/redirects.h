#pragma once
// The redirect step of the send loop: whether a response is followed, the next hop's
// method, body and headers, and the record of the followed redirect.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/http/execution_result.h"
#include "core/http/hop_types.h"

namespace corvanite {

//! The parts of the request that a redirect may change.
struct RedirectableRequest {
  std::string method;
  url::Url url;
  std::vector<HeaderPair> headers;
  std::shared_ptr<const std::string> body;
  std::optional<std::string> content_type;
};

struct RedirectPolicy {
  bool follow_redirects = true;
  std::uint32_t max_redirects = 10;
  //! The header that API-key authentication placed (its name), dropped with the other
  //! credentials when a redirect leaves the origin.
  std::optional<std::string> api_key_header;
  //! Follow only redirects that stay within the origin: another one ends the send with
  //! the redirect response (and a warning), its body and headers never leaving.
  bool same_origin_only = false;
};

//! 301, 302, 303, 307 or 308.
bool is_redirect_status(std::uint16_t status);

//! The method of the next hop and whether the body is dropped: POST becomes GET on 301
//! and 302; 303 makes every method but HEAD a GET and always drops the body.
struct RedirectMethod {
  std::string method;
  bool drop_body = false;
};
RedirectMethod redirect_method(std::uint16_t status, std::string_view method);

//! Scheme, host and effective port all equal.
bool same_origin(const url::Url& a, const url::Url& b);

//! Removes every header that carries a credential: Authorization, Cookie,
//! Proxy-Authorization, every x-amz-* header and the API-key header when named.
void drop_credential_headers(std::vector<HeaderPair>& headers, const std::optional<std::string>& api_key_header);

//! Decides on one response. None: the response is final (a warning may have been added
//! when the limit stopped it). A hop: `request` now describes the next hop. An error:
//! the `Location` does not resolve, or names a scheme other than http and https.
Result<std::optional<RedirectHop>> apply_redirect_step(std::uint16_t status,
                                                       const std::vector<HeaderPair>& response_headers,
                                                       const RedirectPolicy& policy, std::size_t followed_so_far,
                                                       RedirectableRequest& request, std::vector<std::string>& warnings);

}  // namespace corvanite
