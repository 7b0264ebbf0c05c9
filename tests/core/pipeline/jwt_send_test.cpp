// A JWT send to a loopback server: the token on the wire is signed at the moment of the
// send and verifies with PyJWT; what is stored keeps neither the token nor the secret.

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/pipeline/execute.h"
#include "core/runtime/runtime.h"
#include "core/storage/secret_vault.h"
#include "core/util/text.h"
#include "core/util/time_format.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/jwt_peers.h"

namespace corvanite::pipeline {
namespace {

using corvanite::testing::EngineFixture;
using corvanite::testing::LoopbackServer;
using corvanite::testing::ServerMode;
using json = nlohmann::json;

constexpr const char* kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

//! The value of a header in a raw request head (name compared in any letter case).
std::string header_value(const std::string& request, std::string_view name) {
  std::size_t start = request.find("\r\n");
  while (start != std::string::npos && start + 2 < request.size()) {
    const std::size_t end = request.find("\r\n", start + 2);
    const std::string_view line = std::string_view(request).substr(start + 2, end - start - 2);
    if (line.empty()) break;
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && ascii_lower(line.substr(0, colon)) == ascii_lower(name)) {
      return std::string(trim_ascii_whitespace(line.substr(colon + 1)));
    }
    start = end;
  }
  return {};
}

class JwtSend : public EngineFixture {
 protected:
  Result<HttpExecutionResult> run(RequestTabState tab) {
    return corvanite::testing::run_sync(*engine.runtime, run_request_boxed(engine, {}, std::move(tab)));
  }
  std::string stored_bytes() {
    std::string out;
    for (const char* file : {"corvanite.db", "corvanite.db-wal"}) {
      out += corvanite::testing::read_file_bytes(dir / file);
    }
    return out;
  }
};

TEST_F(JwtSend, TheSentTokenIsSignedAtTheSendAndNeverStored) {
  CORVANITE_REQUIRE_PYJWT();
  const auto& keys = corvanite::testing::jwt_test_keys();
  ASSERT_FALSE(keys.rsa_pkcs8.empty()) << "openssl genpkey failed";
  LoopbackServer server(ServerMode::Respond, kAnswer);
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string pem = corvanite::testing::file_text(keys.rsa_pkcs8);
  ASSERT_TRUE(set_secret(storage().vault, "auth:req:tab-jwt:jwt.secret", pem));

  // RS256 in the Authorization header, the key read from the keychain.
  RequestTabState tab = new_request_tab("tab-jwt", "JWT");
  tab.url = base + "/header";
  tab.auth.type = AuthType::Jwt;
  tab.auth.jwt.algorithm = JwtAlgorithm::RS256;
  tab.auth.jwt.secret = "$keychain:auth:req:tab-jwt:jwt.secret";
  tab.auth.jwt.payload = R"({"sub": "svc"})";
  tab.auth.jwt.expires_in_secs = 300;
  const std::int64_t before = unix_seconds_now();
  auto sent = run(tab);
  const std::int64_t after = unix_seconds_now();
  ASSERT_TRUE(sent) << sent.error().message;
  ASSERT_TRUE(sent->auth);
  EXPECT_EQ(sent->auth->notes, (std::vector<std::string>{"'Authorization' header added", "JWT signed with RS256"}));
  ASSERT_TRUE(server.wait_for_requests(1));
  const std::string authorization = header_value(server.requests()[0], "Authorization");
  ASSERT_EQ(authorization.rfind("Bearer ", 0), 0u) << server.requests()[0];
  const std::string header_token = authorization.substr(7);

  // HS256 in the query under the default name, the secret typed in.
  RequestTabState query_tab = new_request_tab("tab-jwt-q", "JWT query");
  query_tab.url = base + "/query?x=1";
  query_tab.auth.type = AuthType::Jwt;
  query_tab.auth.jwt.secret = "typed-hmac-secret-value";
  query_tab.auth.jwt.placement = JwtPlacement::Query;
  query_tab.auth.jwt.query_param = "   ";
  auto queried = run(query_tab);
  ASSERT_TRUE(queried) << queried.error().message;
  EXPECT_EQ(queried->auth->notes,
            (std::vector<std::string>{"JWT added as query parameter 'token'", "JWT signed with HS256"}));
  ASSERT_TRUE(server.wait_for_requests(2));
  const std::string request_line = server.requests()[1].substr(0, server.requests()[1].find("\r\n"));
  const std::string prefix = "GET /query?x=1&token=";
  ASSERT_EQ(request_line.rfind(prefix, 0), 0u) << request_line;
  const std::size_t token_end = request_line.find(' ', prefix.size());
  const std::string query_token = request_line.substr(prefix.size(), token_end - prefix.size());
  EXPECT_EQ(header_value(server.requests()[1], "Authorization"), "");

  const json checks = json::array(
      {{{"alg", "RS256"}, {"key", keys.rsa_public.string()}, {"token", header_token}},
       {{"alg", "HS256"}, {"key", {{"secret", "typed-hmac-secret-value"}}}, {"token", query_token}}});
  const json verified = corvanite::testing::pyjwt("verify", checks);
  ASSERT_TRUE(verified.is_array()) << "the PyJWT run failed";
  ASSERT_TRUE(verified[0]["ok"].get<bool>()) << verified[0].dump();
  ASSERT_TRUE(verified[1]["ok"].get<bool>()) << verified[1].dump();
  const std::int64_t iat = verified[0]["claims"]["iat"];
  EXPECT_GE(iat, before);
  EXPECT_LE(iat, after);
  EXPECT_EQ(verified[0]["claims"]["exp"].get<std::int64_t>(), iat + 300);
  EXPECT_EQ(verified[0]["claims"]["sub"], "svc");
  EXPECT_EQ(verified[1]["claims"].size(), 1u);  // `iat` alone: no payload, no expiry
  EXPECT_GE(verified[1]["claims"]["iat"].get<std::int64_t>(), iat);

  // The history keeps the sends, masked: no token, no secret, in the database or its log.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM history_entries WHERE url LIKE '%/query?x=1&token=%'"), 1);
  const std::string stored = stored_bytes();
  ASSERT_FALSE(stored.empty());
  for (const std::string& secret : {header_token, query_token, std::string("typed-hmac-secret-value"),
                                    pem.substr(pem.find('\n') + 1, 64)}) {
    EXPECT_EQ(stored.find(secret), std::string::npos) << secret;
  }
}

TEST_F(JwtSend, AnUnsignableTokenStopsTheSend) {
  LoopbackServer server(ServerMode::Respond, kAnswer);
  RequestTabState tab = new_request_tab("tab-jwt", "JWT");
  tab.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/x";
  tab.auth.type = AuthType::Jwt;
  tab.auth.jwt.algorithm = JwtAlgorithm::ES256;
  tab.auth.jwt.secret = "-----BEGIN EC PRIVATE KEY-----\nAAAA\n-----END EC PRIVATE KEY-----";
  auto sent = run(tab);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, CoreErrorKind::AuthError);
  EXPECT_EQ(sent.error().message, "JWT: invalid EC private key (PKCS#8 PEM): InvalidKeyFormat");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace corvanite::pipeline
