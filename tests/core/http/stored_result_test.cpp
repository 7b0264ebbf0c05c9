// The stored copy of a result: credential headers and secrets masked, the in-memory
// result untouched, and a real send with a keychain bearer token that leaves no trace of
// the token in corvanite.db or its WAL.

#include <gtest/gtest.h>

#include "core/http/send_request.h"
#include "core/http/stored_result.h"
#include "core/reader/record_reader.h"
#include "core/storage/secret_vault.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

using testing::LoopbackServer;
using testing::ServerMode;

TEST(StoredResult, MasksCredentialHeadersAndScrubsSecretsEverywhere) {
  HttpExecutionResult result;
  result.final_url = "http://h/?key=sk-live-123";
  result.request_headers = {{"h-0", "authorization", "Bearer tok-abcdef", "", true},
                            {"h-1", "x-api-key", "sk-live-123", "", true},
                            {"h-2", "Cookie", "sid=s3cr3t", "", true},
                            {"h-3", "x-amz-security-token", "sts-token", "", true},
                            {"h-4", "accept", "*/*", "", true}};
  result.headers = {{"h-0", "x-echo", "got tok-abcdef", "", true}};
  result.wire.request_head = "GET / HTTP/1.1\r\nauthorization: Bearer tok-abcdef\r\nx-api-key: sk-live-123\r\n"
                             "accept: */*\r\n\r\n";
  result.wire.response_head = "HTTP/1.1 200 OK\r\nx-echo: got tok-abcdef\r\n\r\n";
  result.body_preview = "{\"token\": \"tok-abcdef\"}";
  result.body = std::make_shared<const std::string>("{\"token\":\"tok-abcdef\"}");
  result.request_body = std::make_shared<const std::string>("password=p4ssw0rd");
  result.warnings = {"saw sk-live-123"};

  AuthConfig auth;
  auth.type = AuthType::ApiKey;
  auth.api_key = {"X-Api-Key", "sk-live-123", ApiKeyLocation::Header};
  auth.basic.password = "p4ssw0rd";
  const CredentialMask mask = credential_mask_for(auth);
  EXPECT_EQ(mask.header_names, (std::vector<std::string>{"X-Api-Key"}));

  const HttpExecutionResult stored = masked_for_storage(result, mask);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(stored.request_headers[i].value, kMaskedValue) << i;
  EXPECT_EQ(stored.request_headers[4].value, "*/*");
  EXPECT_EQ(stored.final_url, "http://h/?key=********");
  EXPECT_EQ(stored.headers[0].value, "got ********");
  EXPECT_EQ(stored.wire.request_head,
            "GET / HTTP/1.1\r\nauthorization: ********\r\nx-api-key: ********\r\naccept: */*\r\n\r\n");
  EXPECT_EQ(stored.wire.response_head, "HTTP/1.1 200 OK\r\nx-echo: got ********\r\n\r\n");
  EXPECT_EQ(stored.body_preview, "{\"token\": \"********\"}");
  EXPECT_EQ(*stored.body, "{\"token\":\"********\"}");
  EXPECT_EQ(*stored.request_body, "password=********");
  EXPECT_EQ(stored.warnings[0], "saw ********");

  // The in-memory result keeps everything.
  EXPECT_EQ(result.request_headers[0].value, "Bearer tok-abcdef");
  EXPECT_EQ(*result.body, "{\"token\":\"tok-abcdef\"}");

  const HistoryInsert insert = history_insert_from_result(stored);
  EXPECT_EQ(insert.response_body, "{\"token\":\"********\"}");
  EXPECT_EQ(insert.request_body, "password=********");
}

TEST(StoredResult, CredentialHeaderNamesCompareTrimmedAndWithoutCase) {
  const CredentialMask mask{{}, {" X-Api-Key\t"}};
  struct Case {
    std::string_view name;
    bool credential;
  };
  for (const Case& c : {Case{"authorization", true}, Case{"Authorization", true}, Case{" \tPROXY-Authorization\r", true},
                        Case{"cookie", true}, Case{"X-AMZ-Security-Token", true}, Case{"x-api-key", true},
                        Case{"X-API-KEY ", true}, Case{"authorizations", false}, Case{"cookie2", false},
                        Case{"set-cookie", false}, Case{"x-api-ke", false}, Case{"", false},
                        Case{"authori\xC5\xBA" "ation", false}}) {
    EXPECT_EQ(is_credential_header(c.name, mask), c.credential) << c.name;
  }
  // A head without any secret long enough to scrub keeps its other lines byte for byte.
  HttpExecutionResult result;
  result.wire.request_head = "GET / HTTP/1.1\r\nCookie : a=1\r\nX-Api-Key: k\nAccept: ab\r\n\r\n";
  const auto stored = masked_for_storage(result, CredentialMask{{"ab"}, {"x-api-key"}});
  EXPECT_EQ(stored.wire.request_head, "GET / HTTP/1.1\r\nCookie : ********\r\nX-Api-Key: ********\nAccept: ab\r\n\r\n");
}

TEST(StoredResult, ShortSecretsAreMaskedOnlyAsWholeHeaderValues) {
  HttpExecutionResult result;
  result.request_headers = {{"h-0", "authorization", "ab", "", true}};
  result.body = std::make_shared<const std::string>("abcabc");
  const auto stored = masked_for_storage(result, CredentialMask{{"ab"}, {}});
  EXPECT_EQ(stored.request_headers[0].value, kMaskedValue);
  EXPECT_EQ(*stored.body, "abcabc");
}

TEST(StoredResult, BodiesWithoutASecretAreSharedNotCopied) {
  HttpExecutionResult result;
  result.request_headers = {{"h-0", "authorization", "Bearer tok-abcdef", "", true}};
  result.body = std::make_shared<const std::string>(std::string(1 << 20, 'x'));
  result.request_body = std::make_shared<const std::string>("page=2");
  const CredentialMask mask{{"p4ssw0rd"}, {}};
  const auto stored = masked_for_storage(result, mask);
  EXPECT_EQ(stored.body.get(), result.body.get());
  EXPECT_EQ(stored.request_body.get(), result.request_body.get());

  // One occurrence anywhere, of a given secret or of a credential header's value, and
  // the stored body is a scrubbed copy.
  for (const std::string secret : {"p4ssw0rd", "tok-abcdef"}) {
    std::string text(1 << 20, 'x');
    text.replace(text.size() - 20, secret.size(), secret);
    result.body = std::make_shared<const std::string>(text);
    const auto scrubbed = masked_for_storage(result, mask);
    EXPECT_NE(scrubbed.body.get(), result.body.get()) << secret;
    EXPECT_EQ(scrubbed.body->find(secret), std::string::npos) << secret;
    EXPECT_NE(scrubbed.body->find(kMaskedValue), std::string::npos) << secret;
  }
}

// The history row made straight from the result holds what the row of the whole masked
// copy holds, field by field, for results with and without secrets, bodies and digests.
TEST(StoredResult, TheMaskedHistoryRowIsTheRowOfTheMaskedCopy) {
  auto shared = [](std::string text) { return std::make_shared<const std::string>(std::move(text)); };
  struct Case {
    const char* name;
    HttpExecutionResult result;
    CredentialMask mask;
    bool body_shared;  //!< the row's body is the result's own bytes
  };
  std::vector<Case> cases;
  {
    Case secrets{"secrets everywhere", {}, {{"p4ssw0rd"}, {"X-Api-Key"}}, false};
    auto& r = secrets.result;
    r.method = "POST";
    r.final_url = "http://h/p?key=tok-abcdef&pw=p4ssw0rd";
    r.status_code = 201;
    r.timing.total_us = 12'345'678;
    r.request_headers = {{"h-0", "Authorization", "Bearer tok-abcdef", "", true},
                         {"h-1", "x-api-key", "k-123456", "", false},
                         {"h-2", "accept", "*/*", "", true}};
    r.headers = {{"h-0", "x-echo", "tok-abcdef and k-123456", "", true}, {"h-1", "Set-Cookie", "a=b", "", true},
                 {"h-2", "cookie", "sid=1", "", true}};
    r.body = shared("{\"token\":\"tok-abcdef\",\"pw\":\"p4ssw0rd\"}");
    r.body_sha256 = std::string(64, 'a');
    r.request_body = shared("password=p4ssw0rd");
    cases.push_back(std::move(secrets));
  }
  {
    Case clean{"no secret: bodies shared, digest kept", {}, {{"p4ssw0rd"}, {}}, true};
    auto& r = clean.result;
    r.method = "GET";
    r.final_url = "http://h/users/1";
    r.status_code = 200;
    r.timing.total_us = 999;
    r.headers = {{"h-0", "content-type", "application/json", "", true}};
    r.body = shared("{\"id\":1}");
    r.body_sha256 = std::string(64, 'b');
    r.request_body = shared("");
    cases.push_back(std::move(clean));
  }
  {
    Case empty{"no bodies given (the result's own empty ones are shared)", {}, {}, true};
    empty.result.method = "DELETE";
    empty.result.final_url = "http://h/";
    empty.result.status_code = 204;
    cases.push_back(std::move(empty));
  }
  {
    Case short_secret{"a short secret only as a whole value", {}, {{"ab"}, {}}, true};
    auto& r = short_secret.result;
    r.method = "GET";
    r.request_headers = {{"h-0", "authorization", "ab", "", true}};
    r.headers = {{"h-0", "x-value", "ab", "", true}};
    r.body = shared("abcabc");
    r.body_sha256 = std::string(64, 'c');
    cases.push_back(std::move(short_secret));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HistoryInsert expected = history_insert_from_result(masked_for_storage(c.result, c.mask));
    const HistoryInsert row = masked_history_insert(c.result, c.mask);
    EXPECT_EQ(row.method, expected.method);
    EXPECT_EQ(row.url, expected.url);
    EXPECT_EQ(row.status_code, expected.status_code);
    EXPECT_EQ(row.duration_ms, expected.duration_ms);
    EXPECT_EQ(reader::to_json_text(row.request_headers), reader::to_json_text(expected.request_headers));
    EXPECT_EQ(row.request_body, expected.request_body);
    EXPECT_EQ(reader::to_json_text(row.response_headers), reader::to_json_text(expected.response_headers));
    EXPECT_EQ(row.response_body, expected.response_body);
    EXPECT_EQ(row.response_body_sha256, expected.response_body_sha256);
    EXPECT_EQ(row.response_body_owner != nullptr, c.result.body != nullptr);
    if (row.response_body_owner) {
      EXPECT_EQ(row.response_body.data(), row.response_body_owner->data());
    }
    EXPECT_EQ(row.response_body_owner == c.result.body && c.result.body != nullptr, c.body_shared);
  }
  // The secret-laden case shows the masking took place (not two equal wrong answers).
  const HistoryInsert masked = masked_history_insert(cases[0].result, cases[0].mask);
  EXPECT_EQ(masked.url, "http://h/p?key=********&pw=********");
  EXPECT_EQ(masked.request_headers[0].value, kMaskedValue);
  EXPECT_EQ(masked.request_headers[1].value, kMaskedValue);
  EXPECT_EQ(masked.response_headers[0].value, "******** and ********");
  EXPECT_EQ(masked.response_headers[2].value, kMaskedValue);
  EXPECT_EQ(masked.response_body, "{\"token\":\"********\",\"pw\":\"********\"}");
  EXPECT_FALSE(masked.response_body_sha256);
  EXPECT_EQ(masked.request_body, "password=********");
}

struct KeychainTokenSend : testing::EngineFixture {};

TEST_F(KeychainTokenSend, NoTraceOfTheTokenInTheDatabaseOrItsWal) {
  const std::string token = "corv-secret-token-5f1e0c9a77d3";
  const std::string reference = set_secret(storage().vault, "auth:req-1:bearer.token", token).value();
  ASSERT_EQ(reference, "$keychain:auth:req-1:bearer.token");

  // The server echoes the token back, as debugging endpoints do.
  const std::string echoed = "{\"authorization\":\"Bearer " + token + "\"}";
  LoopbackServer server(ServerMode::Respond, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Seen: " + token +
                                                 "\r\nContent-Length: " + std::to_string(echoed.size()) + "\r\n\r\n" +
                                                 echoed);

  // What the pipeline hands over: the keychain reference resolved, the header placed.
  RequestTabState tab = new_request_tab("req-1", "secret");
  tab.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/me";
  tab.auth.type = AuthType::Bearer;
  tab.auth.bearer.token = get_secret(storage().vault, "auth:req-1:bearer.token").value();
  tab.headers = {{"1", "Authorization", "Bearer " + tab.auth.bearer.token, "", true}};

  Runtime runtime(2, 2);
  HttpEngineState http;
  auto result = testing::run_sync(runtime, engine_execute(runtime, http, ExecScope{}, tab, ""));
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_TRUE(server.wait_for_requests(1));
  EXPECT_NE(server.requests()[0].find("authorization: Bearer " + token), std::string::npos);
  EXPECT_NE(result->wire.request_head.find(token), std::string::npos);  // in memory: kept

  const HttpExecutionResult stored = masked_for_storage(*result, credential_mask_for(tab.auth));
  auto entry = insert_history_entry(storage(), history_insert_from_result(stored));
  ASSERT_TRUE(entry) << entry.error().message;
  EXPECT_EQ(to_json(stored).dump().find(token), std::string::npos);

  const std::string db = testing::read_file_bytes(storage().db_path);
  const std::string wal = testing::read_file_bytes(storage().db_path.string() + "-wal");
  ASSERT_FALSE(db.empty() && wal.empty());
  // The entry itself did reach the files (so the scan below looks at real content).
  EXPECT_NE((db + wal).find("/me"), std::string::npos);
  EXPECT_NE((db + wal).find("********"), std::string::npos);
  EXPECT_EQ(db.find(token), std::string::npos);
  EXPECT_EQ(wal.find(token), std::string::npos);
  EXPECT_EQ(wal.find("Bearer corv-secret"), std::string::npos);
}

}  // namespace
}  // namespace corvanite
