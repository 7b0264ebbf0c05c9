#pragma once
// The copy of a send that is written anywhere lasting (history and its body files, the
// latest response kept for chaining, a load test's per-request rows). One mask per send,
// and every stored copy goes through it:
// - a known secret is one the send used: a secret its templates resolved, a credential
//   the auth step placed or a keychain value read for it, a typed credential header's
//   value; other secrets are not known to it;
// - where the send placed a secret, it is masked whole, whatever its length: the spans its
//   templates filled, the auth step's header rows and query parameters, a credential
//   header's value (a Cookie header pair by pair);
// - elsewhere only a known secret of kLongSecretBytes or more is masked (and a cookie
//   value that long: a session id echoed back); shorter ones cannot be told from words;
// - what the server answered is kept as sent but for those long secrets in a text body
//   or its header rows and cookies; a binary body is never changed.
// The in-memory result that goes back to the caller keeps everything.

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/execution_result.h"
#include "core/http/secret_scrub.h"
#include "core/models/placed_secrets.h"
#include "core/models/rows.h"

namespace corvanite {

inline constexpr std::string_view kMaskedValue = "********";
//! The value a header row that the auth step added is stored with.
inline constexpr std::string_view kRedactedAuthValue = "<redacted by Corvanite auth>";
//! Known secrets at least this long are masked wherever they appear in what is stored.
inline constexpr std::size_t kLongSecretBytes = 16;

//! What one send knows to be secret, and where it put its secrets.
struct SendSecrets {
  std::vector<std::string> values;        //!< its known secrets
  std::vector<std::string> header_names;  //!< headers whose values the auth step set (an API key header)
  std::vector<std::string> query_params;  //!< "name=value" the auth step appended, as written into the URL
  RequestPlacedSecrets placed;            //!< where its templates put secrets
};

//! What the stores keep of a response.
struct StoredResponse {
  std::vector<KeyValueRow> headers;
  std::vector<CookieEntry> cookies;
  std::shared_ptr<const std::string> body = std::make_shared<const std::string>();  //!< the result's own when unchanged
  std::optional<std::string> body_sha256;  //!< of `body`: the result's while `body` is its bytes
};

//! True for a header whose value is a credential: `authorization`, `proxy-authorization`,
//! `cookie`, `x-amz-security-token` or one of `extra_names` (any case, trimmed).
bool is_credential_header(std::string_view name, const std::vector<std::string>& extra_names = {});

class StorageMask {
 public:
  //! `typed_rows`: the request's header rows as written and as sent. Their credential
  //! header values are known secrets too (whole, and without a scheme word: "Bearer x"
  //! and "x"); a Cookie header's values are not, but one of kLongSecretBytes or more is
  //! masked wherever it appears.
  StorageMask(SendSecrets secrets, std::initializer_list<const std::vector<KeyValueRow>*> typed_rows);

  //! The URL the send went to (`url`, its final one) as stored. `written` is the request's
  //! URL as resolved, where the placed spans are: they are masked in the form they took in
  //! `url`.
  std::string request_url(std::string_view url, std::string_view written) const;
  //! The request's header rows as resolved (placed spans by row index): rows the auth step
  //! added redacted, credential headers masked.
  std::vector<KeyValueRow> request_headers(const std::vector<KeyValueRow>& rows) const;
  //! The request's body text as resolved.
  std::string request_body(std::string_view body) const;
  //! The response: header rows, cookies set and body.
  StoredResponse response(const HttpExecutionResult& result) const;

 private:
  bool is_credential(std::string_view name) const { return is_credential_header(name, secrets_.header_names); }
  //! `text` with the long secrets masked (as it is when none occurs).
  void scrub_long(std::string& text) const;

  SendSecrets secrets_;
  SecretScrubber long_secrets_;
};

}  // namespace corvanite
