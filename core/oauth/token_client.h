#pragma once
// The system's side of the OAuth 2.0 token endpoint (RFC 6749 sections 2.3, 4.3, 4.4, 5
// and 6): client settings from a configuration, the form-encoded token request of each
// grant, the exchange through the engine's own HTTP road under the global network
// settings, the reading of the answer and one message per failure.
//
// Token requests never follow redirects, whatever the global setting says: a 307 or 308
// would post the client secret, the password or the refresh token to the `Location` host.
// The redirect answer itself then fails like any other non-200 answer.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/models/auth_config.h"
#include "core/oauth/token_store.h"
#include "core/error.h"
#include "core/storage/run_record_write.h"
#include "core/storage/store_retry.h"

namespace corvanite {

struct SendContext;

//! The client settings of one token request.
struct OAuth2TokenClient {
  std::string client_id;                     //!< trimmed
  std::optional<std::string> client_secret;  //!< as configured, none when empty
  std::string token_url;                     //!< the parsed URL as the parser writes it
  OAuth2ClientAuth client_auth = OAuth2ClientAuth::BasicHeader;
};

using FormParams = std::vector<std::pair<std::string, std::string>>;

//! One request to the token endpoint; header names in lower case.
struct OAuth2HttpRequest {
  std::string method = "POST";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

//! What the token endpoint answered.
struct OAuth2HttpResponse {
  std::uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

//! A successful answer (RFC 6749 section 5.1).
struct OAuth2TokenAnswer {
  std::string access_token;
  std::string token_type;  //!< as sent
  std::optional<std::uint64_t> expires_in;
  std::optional<std::string> refresh_token;
  std::optional<std::string> scope;
};

//! An error answer (RFC 6749 section 5.2).
struct OAuth2ErrorAnswer {
  std::string error;
  std::optional<std::string> error_description;
  std::optional<std::string> error_uri;
};

//! Why a token request failed.
struct OAuth2TokenError {
  enum class Kind { ServerError, TransportError, ParseError, OtherError };
  Kind kind = Kind::OtherError;
  OAuth2ErrorAnswer server;            //!< ServerError
  CoreError transport;                 //!< TransportError
  std::string message;                 //!< ParseError: the reader's reason; OtherError: the message
  std::string body;                    //!< ParseError: the received body
};

//! Checks, in order: a token URL, a client id, a token URL that parses.
Result<OAuth2TokenClient> build_oauth2_client(const OAuth2Auth& config);

//! The scopes of a configuration: its `scope` cut at runs of Unicode white space.
std::vector<std::string> split_scopes(std::string_view scope);

//! The token request: grant parameters, `scope`, the client's credentials (the Basic header
//! over the form-encoded id and secret, or `client_id` / `client_secret` in the body), the
//! redirect URI, then the extra parameters.
std::expected<OAuth2HttpRequest, OAuth2TokenError> build_token_request(
    const OAuth2TokenClient& client, const FormParams& grant, const std::optional<std::vector<std::string>>& scopes,
    const FormParams& extra, const std::optional<std::string>& redirect_uri);

//! The requests of the grants that need no browser. The configuration's username is
//! trimmed, its password and the refresh token go as they are.
std::expected<OAuth2HttpRequest, OAuth2TokenError> client_credentials_token_request(const OAuth2TokenClient& client,
                                                                                    const OAuth2Auth& config);
std::expected<OAuth2HttpRequest, OAuth2TokenError> password_token_request(const OAuth2TokenClient& client,
                                                                          const OAuth2Auth& config);
std::expected<OAuth2HttpRequest, OAuth2TokenError> refresh_token_request(const OAuth2TokenClient& client,
                                                                         const OAuth2Auth& config,
                                                                         std::string_view refresh_token);

//! The exchange: a token request tab sent by the engine directly (no templates, scripts,
//! history or stored response) under the global network settings with redirects off; the
//! answer's body is the one the execution result carries.
boost::asio::awaitable<Result<OAuth2HttpResponse>> send_oauth2_token_http_request(SendContext engine,
                                                                                  OAuth2HttpRequest request);

//! Only a 200 is a token answer; any other status is read as an error answer.
std::expected<OAuth2TokenAnswer, OAuth2TokenError> read_token_response(const OAuth2HttpResponse& response);

//! The user's message for a failed token request; always AuthError.
CoreError describe_token_error(const OAuth2TokenError& error);

//! What the store keeps of an answer: the token type in lower case, the scope dropped.
OAuth2TokenResponse extract_oauth2_token_response(const OAuth2TokenAnswer& answer);

//! Sends one built request and reads its answer; a failure comes back described.
boost::asio::awaitable<Result<OAuth2TokenResponse>> exchange_token_request(
    SendContext engine, std::expected<OAuth2HttpRequest, OAuth2TokenError> request);

//! A new token by the client-credentials or password grant (the browser grants fail with
//! the sign-in message and send nothing). Nothing is stored.
boost::asio::awaitable<Result<OAuth2TokenResponse>> request_oauth2_token(SendContext engine, OAuth2Auth config);

//! Keeps a token the server issued, whatever the database does: its keychain entries at
//! once, on the blocking pool (a send's request reads the token there), then its record
//! tried as `tries` says. A record the database still refuses (another program holds it)
//! waits with the history's writes (write_run_record), listed meanwhile for lookups
//! (find_oauth2_token), is written when the database is free and kept aside for the next
//! start should the engine stop first. The record comes back in each case. A record that
//! cannot wait (past the bounds of what waits, or a list that does not read) fails the
//! store; the keychain keeps what the server issued all the same.
boost::asio::awaitable<Result<OAuth2TokenRecord>> store_issued_oauth2_token(SendContext engine, OAuth2Auth config,
                                                                            std::string label,
                                                                            OAuth2TokenResponse response,
                                                                            std::optional<OAuth2TokenOwner> owner,
                                                                            HeldWriteTries tries);

//! The same, its record tried for one busy timeout (a command's store: Get New Access
//! Token, the refresh command). A record that cannot wait is refused naming the token.
boost::asio::awaitable<Result<OAuth2TokenRecord>> store_oauth2_token_async(SendContext engine, OAuth2Auth config,
                                                                           std::string label,
                                                                           OAuth2TokenResponse response,
                                                                           std::optional<OAuth2TokenOwner> owner);

//! What a send's token step gives: its notes (at most one), and the access token it
//! obtained, as issued, which the send's request carries whether or not the token's record
//! is stored yet; none when the step found a stored token (the request reads it there).
struct OAuth2SendToken {
  std::vector<std::string> notes;
  std::optional<std::string> issued_access_token;
};

//! Requests and stores a token for a send, labelled `label` and owned by `owner`
//! (store_issued_oauth2_token, its record tried as `tries` says); one note and the token on
//! success.
boost::asio::awaitable<Result<OAuth2SendToken>> request_token_automatically(SendContext engine, OAuth2Auth config,
                                                                            std::string label,
                                                                            OAuth2TokenOwner owner,
                                                                            HeldWriteTries tries);

//! Refreshes the stored token `key` with its refresh token, or requests a new one for the
//! grants that need no browser; stores and returns the new record, which keeps the owner
//! and the label of the one it replaces. Waits for a refresh of the same key that is
//! already running.
boost::asio::awaitable<Result<OAuth2TokenRecord>> refresh_oauth2_token(const SendContext& engine, std::string key);

}  // namespace corvanite
