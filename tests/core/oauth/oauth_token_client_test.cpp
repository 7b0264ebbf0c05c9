// Token requests against recording loopback endpoints: what each grant puts on the wire,
// and the one message each kind of answer turns into.

#include <gtest/gtest.h>

#include "core/oauth/token_client.h"
#include "core/engine.h"
#include "core/storage/global_network_settings.h"
#include "tests/core/http/compress_fixtures.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

using testing::EngineFixture;
using testing::LoopbackServer;
using testing::ServerMode;

std::string http_answer(std::string_view status, std::string_view content_type, std::string_view body,
                        std::string_view extra_headers = {}) {
  std::string out = "HTTP/1.1 " + std::string(status) + "\r\n";
  if (!content_type.empty()) out += "Content-Type: " + std::string(content_type) + "\r\n";
  out += extra_headers;
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

constexpr std::string_view kTokenBody =
    R"({"access_token":"tok-1","token_type":"Bearer","expires_in":3600,"scope":"read"})";

std::string request_body(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

std::string header_of(const std::string& request, std::string_view name) {
  const std::string needle = "\r\n" + std::string(name) + ": ";
  const auto at = request.find(needle);
  if (at == std::string::npos) return {};
  const auto start = at + needle.size();
  return request.substr(start, request.find("\r\n", start) - start);
}

class OAuthTokenClient : public EngineFixture {
 protected:
  //! Runs the grant's request against `server` and returns what the server read.
  std::string send_and_record(LoopbackServer& server, const OAuth2Auth& config, OAuth2GrantType grant,
                              Result<OAuth2TokenResponse>* outcome = nullptr) {
    OAuth2Auth c = config;
    c.token_url = "http://127.0.0.1:" + std::to_string(server.port()) + "/token";
    auto client = build_oauth2_client(c);
    EXPECT_TRUE(client) << client.error().message;
    auto request = grant == OAuth2GrantType::ClientCredentials ? client_credentials_token_request(*client, c)
                   : grant == OAuth2GrantType::Password        ? password_token_request(*client, c)
                                                               : refresh_token_request(*client, c, "rt 1");
    auto result = testing::run_sync(*engine.runtime, exchange_token_request(engine, std::move(request)));
    if (outcome) *outcome = std::move(result);
    EXPECT_TRUE(server.wait_for_requests(1));
    auto requests = server.requests();
    return requests.empty() ? std::string() : requests[0];
  }

  static OAuth2Auth full_config(OAuth2ClientAuth client_auth) {
    OAuth2Auth c;
    c.client_id = " cli ";
    c.client_secret = " s ";
    c.scope = "  read \t\n write  ";
    c.audience = " api ";
    c.username = " ann ";
    c.password = " p w ";
    c.client_auth = client_auth;
    return c;
  }
};

TEST_F(OAuthTokenClient, EachGrantSendsItsParametersInOrder) {
  struct Case {
    OAuth2GrantType grant;
    OAuth2ClientAuth client_auth;
    std::string body;
  };
  const Case cases[] = {
      {OAuth2GrantType::ClientCredentials, OAuth2ClientAuth::RequestBody,
       "grant_type=client_credentials&scope=read+write&client_id=cli&client_secret=+s+&audience=api"},
      {OAuth2GrantType::Password, OAuth2ClientAuth::RequestBody,
       "grant_type=password&username=ann&password=+p+w+&scope=read+write&client_id=cli&client_secret=+s+&audience=api"},
      {OAuth2GrantType::AuthorizationCode, OAuth2ClientAuth::RequestBody,
       "grant_type=refresh_token&refresh_token=rt+1&scope=read+write&client_id=cli&client_secret=+s+"},
      {OAuth2GrantType::ClientCredentials, OAuth2ClientAuth::BasicHeader,
       "grant_type=client_credentials&scope=read+write&audience=api"},
      {OAuth2GrantType::Password, OAuth2ClientAuth::BasicHeader,
       "grant_type=password&username=ann&password=+p+w+&scope=read+write&audience=api"},
      {OAuth2GrantType::AuthorizationCode, OAuth2ClientAuth::BasicHeader,
       "grant_type=refresh_token&refresh_token=rt+1&scope=read+write"},
  };
  for (const auto& c : cases) {
    LoopbackServer server(ServerMode::Respond, http_answer("200 OK", "application/json", kTokenBody));
    const std::string request = send_and_record(server, full_config(c.client_auth), c.grant);
    SCOPED_TRACE(request);
    EXPECT_EQ(request_body(request), c.body);
    EXPECT_EQ(request.rfind("POST /token HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(header_of(request, "accept"), "application/json");
    EXPECT_EQ(header_of(request, "content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(header_of(request, "authorization"),
              c.client_auth == OAuth2ClientAuth::BasicHeader ? "Basic Y2xpOitzKw==" : "");
  }
}

TEST_F(OAuthTokenClient, BasicCredentialsAreFormEncodedFirstAndNeedASecret) {
  OAuth2Auth config;
  config.client_id = "cli";
  config.client_secret = "se:cret x";
  {
    LoopbackServer server(ServerMode::Respond, http_answer("200 OK", "application/json", kTokenBody));
    const std::string request = send_and_record(server, config, OAuth2GrantType::ClientCredentials);
    EXPECT_EQ(header_of(request, "authorization"), "Basic Y2xpOnNlJTNBY3JldCt4");  // cli:se%3Acret+x
    EXPECT_EQ(request_body(request), "grant_type=client_credentials");
  }
  config.client_secret.clear();
  config.scope = " \t ";
  config.audience = "  ";
  LoopbackServer server(ServerMode::Respond, http_answer("200 OK", "application/json", kTokenBody));
  const std::string request = send_and_record(server, config, OAuth2GrantType::ClientCredentials);
  EXPECT_EQ(header_of(request, "authorization"), "");
  EXPECT_EQ(request_body(request), "grant_type=client_credentials&client_id=cli");
}

TEST_F(OAuthTokenClient, EveryAnswerGivesItsMessage) {
  const std::string html = "<html><body>" + std::string(400, 'x') + "</body></html>";
  struct Case {
    std::string answer;
    std::string message;
  };
  const Case cases[] = {
      {http_answer("400 Bad Request", "application/json",
                   R"({"error":"invalid_client","error_description":"Unknown client","error_uri":"https://e.test/e"})"),
       "The token endpoint rejected the request: invalid_client: Unknown client (see https://e.test/e)"},
      {http_answer("400 Bad Request", "application/json", R"({"error":"invalid_grant"})"),
       "The token endpoint rejected the request: invalid_grant"},
      {http_answer("401 Unauthorized", "text/html", html),
       "The token endpoint did not return an OAuth 2.0 token response (expected value at line 1 column 1): " +
           html.substr(0, 300)},
      {http_answer("201 Created", "application/json", kTokenBody),
       "The token endpoint did not return an OAuth 2.0 token response (missing field `error` at line 1 column 1): " +
           std::string(kTokenBody)},
      {http_answer("200 OK", "application/json", ""), "server returned empty response body"},
      {http_answer("401 Unauthorized", "", ""), "server returned empty error response"},
      {http_answer("200 OK", "text/html", "<p>hi</p>"),
       "unexpected response Content-Type: \"text/html\", should be `application/json`"},
      {http_answer("200 OK", "", R"({"access_token":5,"token_type":"bearer"})"),
       "The token endpoint did not return an OAuth 2.0 token response (access_token: invalid type: integer `5`, "
       "expected a string at line 1 column 17): {\"access_token\":5,\"token_type\":\"bearer\"}"},
  };
  for (const auto& c : cases) {
    LoopbackServer server(ServerMode::Respond, c.answer);
    Result<OAuth2TokenResponse> outcome;
    OAuth2Auth config;
    config.client_id = "cli";
    send_and_record(server, config, OAuth2GrantType::ClientCredentials, &outcome);
    ASSERT_FALSE(outcome) << c.answer;
    EXPECT_EQ(outcome.error().kind, CoreErrorKind::AuthError);
    EXPECT_EQ(outcome.error().message, c.message);
  }
}

TEST_F(OAuthTokenClient, AcceptedAnswersAndTheirTokenType) {
  for (const char* content_type : {"APPLICATION/JSON; charset=UTF-8", ""}) {
    LoopbackServer server(ServerMode::Respond,
                          http_answer("200 OK", content_type,
                                      R"({"access_token":"a","token_type":"DPoP","refresh_token":"r","x":[1]})"));
    Result<OAuth2TokenResponse> outcome;
    OAuth2Auth config;
    config.client_id = "cli";
    send_and_record(server, config, OAuth2GrantType::ClientCredentials, &outcome);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome->token_type, "dpop");
    EXPECT_EQ(outcome->refresh_token, "r");
    EXPECT_FALSE(outcome->expires_in);
  }
}

TEST_F(OAuthTokenClient, CompressedAnswersAndAnUnreadablePassphraseReferenceStillWork) {
  // The global settings name a client-certificate passphrase the keychain does not hold:
  // the request goes out with an empty one.
  NetworkSettings settings = load_global_network_settings(storage()).value();
  settings.client_cert_passphrase = "$keychain:netcert:global";
  delete_secret(storage().vault, "netcert:global");
  ASSERT_TRUE(set_global_network_settings(storage(), settings));
  LoopbackServer server(ServerMode::Respond,
                        http_answer("200 OK", "application/json", testing::compress::gzip(std::string(kTokenBody)),
                                    "Content-Encoding: gzip\r\n"));
  OAuth2Auth config;
  config.client_id = "cli";
  Result<OAuth2TokenResponse> outcome;
  send_and_record(server, config, OAuth2GrantType::ClientCredentials, &outcome);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(outcome->access_token, "tok-1");
  EXPECT_EQ(outcome->expires_in, 3600u);
}

TEST_F(OAuthTokenClient, RedirectsAreNeverFollowed) {
  LoopbackServer elsewhere(ServerMode::Respond, http_answer("200 OK", "application/json", kTokenBody));
  LoopbackServer token(ServerMode::Respond,
                       http_answer("307 Temporary Redirect", "", "",
                                   "Location: http://127.0.0.1:" + std::to_string(elsewhere.port()) + "/token\r\n"));
  // Even with the global setting on (the default), nothing reaches the `Location` host.
  ASSERT_TRUE(load_global_network_settings(storage()).value().follow_redirects);
  OAuth2Auth config;
  config.client_id = "cli";
  config.client_secret = "secret";
  Result<OAuth2TokenResponse> outcome;
  send_and_record(token, config, OAuth2GrantType::ClientCredentials, &outcome);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "server returned empty error response");
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(OAuthTokenClient, ClientSettingsAreCheckedInOrder) {
  struct Case {
    std::string token_url;
    std::string client_id;
    std::string message;
  };
  const Case cases[] = {
      {" \t", "", "OAuth 2.0: enter the Access Token URL"},
      {"https://a.test/token", "  ", "OAuth 2.0: enter the Client ID"},
      {"auth.test/token", "cli", "OAuth 2.0: invalid Access Token URL: relative URL without a base"},
  };
  for (const auto& c : cases) {
    OAuth2Auth config;
    config.token_url = c.token_url;
    config.client_id = c.client_id;
    auto client = build_oauth2_client(config);
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().kind, CoreErrorKind::AuthError);
    EXPECT_EQ(client.error().message, c.message);
  }
  OAuth2Auth bare;
  bare.token_url = " http://auth.test ";
  bare.client_id = "cli";
  EXPECT_EQ(build_oauth2_client(bare).value().token_url, "http://auth.test/");
}

TEST_F(OAuthTokenClient, AnUnreachableEndpointIsATransportFailure) {
  std::uint16_t closed_port = 0;
  { LoopbackServer gone(ServerMode::CloseAtOnce); closed_port = gone.port(); }
  OAuth2Auth config;
  config.grant_type = OAuth2GrantType::ClientCredentials;
  config.client_id = "cli";
  config.token_url = "http://127.0.0.1:" + std::to_string(closed_port) + "/token";
  auto outcome = testing::run_sync(*engine.runtime, request_oauth2_token(engine, config));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message.rfind("Token request failed: Network / HTTP engine error: ", 0), 0u)
      << outcome.error().message;
}

TEST_F(OAuthTokenClient, BrowserGrantsAndAMissingUsernameSendNothing) {
  OAuth2Auth config;
  for (OAuth2GrantType grant : {OAuth2GrantType::AuthorizationCode, OAuth2GrantType::Implicit}) {
    config.grant_type = grant;
    auto outcome = testing::run_sync(
        *engine.runtime,
        request_token_automatically(engine, config, "x", OAuth2TokenOwner{}, HeldWriteTries::answered_within(*engine.storage.db)));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message,
              "OAuth 2.0 needs a browser sign-in first. Open the Auth tab and click \"Get New Access Token\".");
  }
  config.grant_type = OAuth2GrantType::Password;
  config.username = "  ";
  auto outcome = testing::run_sync(
      *engine.runtime,
      request_token_automatically(engine, config, "x", OAuth2TokenOwner{}, HeldWriteTries::answered_within(*engine.storage.db)));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "OAuth 2.0 password grant: enter the username");
}

}  // namespace
}  // namespace corvanite
