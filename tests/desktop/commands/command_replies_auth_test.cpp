// The real commands through the dispatcher (command_replies_fixture.h): auth: revealing a stored secret, JWTs, OAuth 2.0 tokens and sign-ins.

#include <gtest/gtest.h>

#include "core/oauth/token_store.h"
#include "core/storage/secret_vault.h"
#include "tests/core/http/loopback_server.h"
#include "tests/desktop/commands/command_replies_fixture.h"

namespace corvanite::desktop {
namespace {

// Drives the auth commands by name with JSON arguments and compares their replies, either whole or
// by outcome. "refused" stands for arguments that did not read, "error" for a command that ran and
// failed. Secrets and tokens are stored first through the core functions, so the commands find
// them in the fixture's storage. The OAuth 2.0 tests add a loopback token endpoint with one canned
// response and count its requests to show which calls go out.
TEST_F(CommandRepliesTest, RevealAuthSecret) {
  // The stored name is what follows `$keychain:` in the first row, so that reference resolves to
  // this secret. Text without the prefix comes back as it is. A reference to an env: name is
  // rejected by its name, and an auth: name with nothing stored is an error.
  ASSERT_TRUE(set_secret(storage().vault, "auth:req:req-1:basic.password", "hunter2"));
  const ReplyCase cases[] = {
      {"reveal_auth_secret", {{"value", "$keychain:auth:req:req-1:basic.password"}}, json({{"ok", "hunter2"}})},
      {"reveal_auth_secret", {{"value", "typed in clear"}}, json({{"ok", "typed in clear"}})},
      {"reveal_auth_secret", {{"value", "$keychain:env:env-1:TOKEN"}},
       json::parse(R"({"error":{"kind":"InvalidConfig","message":"Only auth secrets can be revealed here"}})")},
      {"reveal_auth_secret", {{"value", "$keychain:auth:req:none:basic.password"}}, "error"},
      {"reveal_auth_secret", json::object(), "refused"},
  };
  expect_replies(cases);
}

TEST_F(CommandRepliesTest, JwtCommands) {
  // RFC 7515's HMAC example with its key, given as standard base64.
  const std::string token =
      "eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9."
      "eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0cnVlfQ."
      "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  const std::string key = "AyM1SysPpbyDfgZld3umj1qzKObwVMkoqQ+EstJQLr/T+1qS0gZH75aKtMN3Yj0iPS4hcgUuTwjAzZr1Z9CAow==";
  // Expiry and signature are separate results: exp 1300819380 is 2011-03-22T18:43:00 UTC, long
  // past, so is_expired is true while signature_valid is true too. The "Bearer " in front of the
  // token is gone from the reply, and both JSON parts are laid out with their keys in the token's
  // order.
  const json verified = json::parse(R"({"ok":{"token":")" + token + R"(",)"
                                    R"("header_json":"{\n  \"typ\": \"JWT\",\n  \"alg\": \"HS256\"\n}",)"
                                    R"("payload_json":"{\n  \"iss\": \"joe\",\n  \"exp\": 1300819380,\n  )"
                                    R"(\"http://example.com/is_root\": true\n}","algorithm":"HS256","issued_at":null,)"
                                    R"("expires_at":"2011-03-22T18:43:00+00:00","is_expired":true,)"
                                    R"("signature_valid":true,"error":null}})");
  const json jwt_auth = json::parse(R"({"type":"jwt","jwt":{"algorithm":"HS256","secret":"preview-secret",
                                        "payload":"{\"sub\":\"me\"}","expires_in_secs":60}})");
  // A malformed token is still an ok reply: "a.b" splits into 2 parts, and the text about it
  // stands in the record's own error field. `key` may be null or left out, but leaving out
  // `secretBase64` refuses the call. For the preview a secret of two spaces counts as none, and an
  // auth without "type" still reads: its row gets as far as the secret reference and fails there.
  const ReplyCase cases[] = {
      {"inspect_jwt", {{"token", "Bearer " + token}, {"key", key}, {"secretBase64", true}}, verified},
      {"inspect_jwt", {{"token", "a.b"}, {"key", nullptr}, {"secretBase64", false}},
       json::parse(R"({"ok":{"token":"a.b","header_json":"","payload_json":"","algorithm":"","issued_at":null,
                       "expires_at":null,"is_expired":false,"signature_valid":null,
                       "error":"A JWT has 3 parts separated by '.', this has 2"}})")},
      {"inspect_jwt", {{"token", token}, {"secretBase64", false}}, "ok"},
      {"inspect_jwt", {{"token", token}, {"key", "k"}}, "refused"},
      {"preview_jwt", json::object(), "refused"},
      {"preview_jwt", {{"auth", "jwt"}}, "refused"},
      {"preview_jwt", {{"auth", json::parse(R"({"type":"jwt","jwt":{"secret":"  "}})")}},
       json::parse(R"({"error":{"kind":"InvalidConfig","message":"JWT: enter the signing secret"}})")},
      {"preview_jwt", {{"auth", json::parse(R"({"jwt":{"secret":"$keychain:auth:req:none:jwt.secret"}})")}}, "error"},
  };
  expect_replies(cases);
  // The payload has no exp, so an expires_at in the reply comes from expires_in_secs. It depends
  // on the time of the call, so the test checks only that it is there and compares the steady
  // fields by value.
  const json preview = call("preview_jwt", {{"auth", jwt_auth}});
  ASSERT_TRUE(preview.contains("ok")) << preview.dump();
  EXPECT_EQ(preview["ok"]["algorithm"], "HS256");
  EXPECT_EQ(preview["ok"]["signature_valid"], true);
  EXPECT_EQ(preview["ok"]["error"], nullptr);
  EXPECT_FALSE(preview["ok"]["expires_at"].is_null());
}

TEST_F(CommandRepliesTest, OAuthTokenFamily) {
  const std::string token_body = R"({"access_token":"new-token-value","token_type":"Bearer","expires_in":60})";
  // Content-Length is taken from the body, so the body can be edited without breaking the
  // response.
  testing::LoopbackServer endpoint(testing::ServerMode::Respond,
                                   "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                       std::to_string(token_body.size()) + "\r\nConnection: close\r\n\r\n" + token_body);
  OAuth2Auth service;
  service.grant_type = OAuth2GrantType::ClientCredentials;
  service.token_url = "http://127.0.0.1:" + std::to_string(endpoint.port()) + "/token";
  service.client_id = "cli";
  // The copy differs from the service only in its grant type, and that alone must give it another
  // key: the list below expects two tokens, not one written over the other.
  OAuth2Auth browser = service;
  browser.grant_type = OAuth2GrantType::AuthorizationCode;
  // No lifetime is given here, so this token is listed with a null expires_at. It has no refresh
  // token either, which the failing refresh further down relies on.
  ASSERT_TRUE(store_oauth2_token(storage(), browser, "Request \"B\"", {std::nullopt, "browser-token", "bearer", {}}, OAuth2TokenOwner{}));
  ASSERT_TRUE(store_oauth2_token(storage(), service, "Request \"S\"", {60, "old-token-value", "bearer", {}}, OAuth2TokenOwner{}));
  const std::string browser_key = oauth2_token_key(browser), service_key = oauth2_token_key(service);

  auto listed = call("list_oauth2_tokens", json::object());
  ASSERT_TRUE(listed.contains("ok")) << listed.dump();
  ASSERT_EQ(listed["ok"].size(), 2u);
  EXPECT_EQ(listed["ok"][0]["key"], browser_key);
  EXPECT_EQ(listed["ok"][0]["expires_at"], nullptr);
  // A preview is the first 12 characters and an ellipsis: "old-token-value" is cut after
  // "old-token-va". The full token is not in this field.
  EXPECT_EQ(listed["ok"][1]["access_token_preview"], "old-token-va…");

  // A refresh without a refresh token requests a new one for a grant without a browser.
  auto refreshed = call("refresh_oauth2_token", {{"key", service_key}});
  ASSERT_TRUE(refreshed.contains("ok")) << refreshed.dump();
  // The new token takes the old one's place under the same key and keeps its label. That is why a
  // single token is left at the end, once the browser one is deleted.
  EXPECT_EQ(refreshed["ok"]["key"], service_key);
  EXPECT_EQ(refreshed["ok"]["label"], "Request \"S\"");
  EXPECT_EQ(refreshed["ok"]["access_token_preview"], "new-token-va…");
  // Listing sends nothing; the refresh accounts for the one request.
  EXPECT_EQ(endpoint.requests().size(), 1u);

  // The browser token cannot be renewed without its user, so the same lack of a refresh token that
  // led to a new request above gives an error here.
  const ReplyCase cases[] = {
      {"refresh_oauth2_token", {{"key", "x"}},
       json::parse(R"({"error":{"kind":"NotFound","message":"OAuth 2.0 token 'x' not found"}})")},
      {"refresh_oauth2_token", {{"key", browser_key}},
       json({{"error", {{"kind", "AuthError"},
                        {"message", "This token has no refresh token. Click \"Get New Access Token\" to sign in again."}}}})},
      {"refresh_oauth2_token", json::object(), "refused"},
      {"delete_oauth2_token", {{"key", 5}}, "refused"},
  };
  expect_replies(cases);
  // The reply to a delete is the list of tokens that remain, in the same form as
  // list_oauth2_tokens.
  auto remaining = call("delete_oauth2_token", {{"key", browser_key}});
  ASSERT_TRUE(remaining.contains("ok")) << remaining.dump();
  ASSERT_EQ(remaining["ok"].size(), 1u);
  EXPECT_EQ(remaining["ok"][0]["key"], service_key);
}

TEST_F(CommandRepliesTest, OAuthGetNewTokenFamily) {
  const std::string token_body = R"({"access_token":"fresh-token-value","token_type":"Bearer","expires_in":60})";
  testing::LoopbackServer endpoint(testing::ServerMode::Respond,
                                   "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                       std::to_string(token_body.size()) + "\r\nConnection: close\r\n\r\n" + token_body);
  AuthConfig auth;
  auth.type = AuthType::OAuth2;
  auth.oauth2.grant_type = OAuth2GrantType::ClientCredentials;
  auth.oauth2.token_url = "http://127.0.0.1:" + std::to_string(endpoint.port()) + "/token";
  auth.oauth2.client_id = "cli";
  const json auth_json = json::parse(reader::to_json(auth).dump());

  // Nobody takes the channel's events: the token is still stored and the record answered.
  auto got = call("oauth2_get_new_token", {{"auth", auth_json}, {"label", "Mine"}, {"onProgress", "__CHANNEL__:7"}});
  ASSERT_TRUE(got.contains("ok")) << got.dump();
  EXPECT_EQ(got["ok"]["label"], "Mine");
  EXPECT_EQ(got["ok"]["grant_type"], "client_credentials");
  EXPECT_EQ(got["ok"]["access_token_preview"], "fresh-token-…");
  auto listed = call("list_oauth2_tokens", json::object());
  ASSERT_EQ(listed["ok"].size(), 1u);
  // The whole records are compared, so what the call answered is also what was stored.
  EXPECT_EQ(listed["ok"][0], got["ok"]);

  // The grant type has to change along with the URL: the client credentials call above succeeded
  // with no Auth URL set. A single space counts as empty.
  json blank = auth_json;
  blank["oauth2"]["grant_type"] = "authorization_code";
  blank["oauth2"]["auth_url"] = " ";
  // `onProgress` must be a channel string and `label` must be present. oauth2_cancel reads no
  // arguments, so even an array is accepted, and it answers ok with no sign-in under way.
  const ReplyCase cases[] = {
      {"oauth2_get_new_token", {{"auth", blank}, {"label", "x"}, {"onProgress", "__CHANNEL__:1"}},
       json::parse(R"x({"error":{"kind":"AuthError","message":"OAuth 2.0: enter the Auth URL (authorization endpoint)"}})x")},
      {"oauth2_get_new_token", {{"auth", auth_json}, {"label", "x"}, {"onProgress", 5}}, "refused"},
      {"oauth2_get_new_token", {{"auth", auth_json}, {"onProgress", "__CHANNEL__:1"}}, "refused"},
      {"oauth2_cancel", json::array({1, 2}), json({{"ok", nullptr}})},
  };
  expect_replies(cases);
  // Still the request of the first call: the failing rows end before the token endpoint is
  // reached.
  EXPECT_EQ(endpoint.requests().size(), 1u);
}

}  // namespace
}  // namespace corvanite::desktop
