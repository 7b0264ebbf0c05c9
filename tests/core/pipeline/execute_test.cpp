#include <gtest/gtest.h>

#include <sqlite3.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "core/http/engine.h"
#include "core/http/stored_result.h"
#include "core/pipeline/execute.h"
#include "core/runtime/runtime.h"
#include "core/servers/local_server_registry.h"
#include "core/demo_servers/test_server/test_server.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/environments.h"
#include "core/storage/history.h"
#include "core/storage/history_upkeep.h"
#include "core/storage/secret_vault.h"
#include "core/storage/settings.h"
#include "core/util/sha256.h"
#include "tests/core/http/compress_fixtures.h"
#include "tests/core/http/lighttpd_peer.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/peer_process.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/core/storage/database_holder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"
#include "tests/support/temp_dir.h"

namespace corvanite::pipeline {
namespace {

using namespace std::chrono_literals;

using corvanite::testing::EngineFixture;

TEST(DebugAlias, ExpandsOnlyTheExactPrefix) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : {Case{"corvanite://debug/sse", "http://127.0.0.1:45123/__debug/sse"},
                        Case{"corvanite://debug", "http://127.0.0.1:45123/__debug/"},
                        Case{"corvanite://debugger", "http://127.0.0.1:45123/__debug/ger"},
                        Case{"  corvanite://debug/x  ", "http://127.0.0.1:45123/__debug/x"},
                        Case{"CORVANITE://debug/x", "CORVANITE://debug/x"},
                        Case{"http://h/corvanite://debug", "http://h/corvanite://debug"}}) {
    EXPECT_EQ(expand_debug_url_alias(c.in), c.out) << c.in;
  }
}

TEST(DebugAlias, TestServerUrls) {
  struct Case {
    std::string url;
    bool expected;
  };
  for (const Case& c : {Case{"http://localhost:45123/__debug/get", true}, Case{"127.0.0.1:45123/__debug", true},
                        Case{"ws://127.0.0.1:45123/__debug/ws-echo", true}, Case{"http://127.1:45123/__debug", true},
                        Case{"https://127.0.0.1:45123/__debug/x", false}, Case{"http://localhost/__debug/x", false},
                        Case{"http://localhost:45124/__debug/x", false}, Case{"http://localhost:45123/debug", false},
                        Case{"http://example.com:45123/__debug", false}, Case{"wss://localhost:45123/__debug", false},
                        // The port as the parser reads it: leading zeros, tabs and line breaks inside it.
                        Case{"http://localhost:0045123/__debug", true}, Case{"http://localhost:451\t23/__debug", true},
                        Case{"http://localhost:4\n51\r23/__debug/x", true}, Case{"http://localhost:4512\t4/__debug", false},
                        Case{"http://localhost:80/45123/__debug", false}, Case{"http://localhost/__debug/45123", false}}) {
    EXPECT_EQ(is_test_server_url(c.url), c.expected) << c.url;
  }
}

class Execute : public EngineFixture {
 protected:
  Execute() {
    engine.servers->add(new_debug_server_slot(engine.runtime, 0));
    port_ = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
    EXPECT_TRUE(write_variables_setting(storage(), "scripting.globals",
                                        {{"baseUrl", "http://127.0.0.1:" + std::to_string(port_)}}));
    seeded_ = query_int("SELECT COUNT(*) FROM history_entries");
  }
  ~Execute() override { stop_debug_server(*local_server(engine, kTestServerId)); }

  Result<HttpExecutionResult> run(RequestTabState tab, ExecScope scope = {}) {
    return corvanite::testing::run_sync(*engine.runtime, run_request_boxed(engine, std::move(scope), std::move(tab)));
  }
  //! Entries added by the test (the fresh workspace comes with sample entries).
  long long history_count() { return query_int("SELECT COUNT(*) FROM history_entries") - seeded_; }
  std::string newest(const std::string& column) {
    return query_text("SELECT " + column + " FROM history_entries ORDER BY rowid DESC LIMIT 1");
  }

  std::uint16_t port_ = 0;
  long long seeded_ = 0;
};

// A proxy password kept in the keychain reaches the proxy.
TEST_F(Execute, ProxyPasswordFromTheKeychainReachesTheProxy) {
  const std::string tinyproxy = corvanite::testing::find_program("tinyproxy");
  if (tinyproxy.empty()) GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps installs tinyproxy-bin)";
  corvanite::testing::TempDir dir;
  const std::uint16_t proxy_port = corvanite::testing::free_tcp_port();
  {
    std::ofstream conf(dir / "tinyproxy.conf");
    conf << "Port " << proxy_port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 4\nAllow 127.0.0.1\n"
         << "User nobody\nGroup nogroup\nDisableViaHeader Yes\nBasicAuth alice s3cret\n";
  }
  corvanite::testing::PeerProcess proxy({tinyproxy, "-d", "-c", (dir / "tinyproxy.conf").string()},
                                        (dir / "tinyproxy.log").string());
  ASSERT_TRUE(corvanite::testing::PeerProcess::wait_for_tcp(proxy_port));
  ASSERT_TRUE(set_secret(storage().vault, "reqproxy:tab-proxy", "s3cret"));

  RequestTabState tab = new_request_tab("tab-proxy", "Proxied");
  tab.url = "{{baseUrl}}/__debug/fast-ok";
  tab.network.proxy_mode = ProxyMode::Http;
  tab.network.proxy_url = fmt::format("http://alice:%24keychain%3Areqproxy%3Atab-proxy@127.0.0.1:{}", proxy_port);
  auto result = run(tab);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status_code, 200);

  tab.network.proxy_url = fmt::format("http://alice:wrong@127.0.0.1:{}", proxy_port);
  auto refused = run(tab);
  ASSERT_TRUE(refused) << refused.error().message;
  // tinyproxy refuses a forwarded request with a wrong password with 401 (407 for CONNECT).
  EXPECT_EQ(refused->status_code, 401);
}

TEST_F(Execute, TemplatedSendReturns200AndIsFoundInHistory) {
  RequestTabState tab = new_request_tab("tab-1", "Fast");
  tab.url = "{{baseUrl}}/__debug/fast-ok?x={{$randomInt}}";
  auto result = run(tab);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status_code, 200);
  EXPECT_EQ(result->request_id, "tab-1");
  EXPECT_TRUE(result->warnings.empty());
  EXPECT_EQ(result->final_url.find("{{"), std::string::npos) << result->final_url;
  EXPECT_EQ(history_count(), 1);
  auto found = search_history(storage(), "fast", 10);
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_GE(found->entries.size(), 1u);
  EXPECT_EQ(found->entries[0].url, result->final_url);
  EXPECT_EQ(found->entries[0].status_code, 200);
}

// A chained value always resolves on send or fails it (tests/core/chaining); only
// variables can be left as literal text.
TEST_F(Execute, UnresolvedNamesBecomeWarningsInOrder) {
  RequestTabState tab = new_request_tab("tab-1", "Fast");
  tab.url = "{{baseUrl}}/__debug/fast-ok?a={{plain}}&b={{other}}";
  auto result = run(tab);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->warnings.size(), 2u);
  EXPECT_EQ(result->warnings[0], "Variable {{plain}} has no value in the active environment; it was sent as literal text.");
  EXPECT_EQ(result->warnings[1], "Variable {{other}} has no value in the active environment; it was sent as literal text.");
}

TEST_F(Execute, SkipHistoryScopeRecordsNothing) {
  RequestTabState tab = new_request_tab("tab-1", "Fast");
  tab.url = "{{baseUrl}}/__debug/fast-ok";
  ExecScope scope;
  scope.skip_history = true;
  auto result = run(tab, scope);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(history_count(), 0);
}

TEST_F(Execute, FailedSendRecordsNothing) {
  std::uint16_t closed_port = 0;
  {
    corvanite::testing::LoopbackServer server(corvanite::testing::ServerMode::CloseAtOnce);
    closed_port = server.port();
  }
  RequestTabState tab = new_request_tab("tab-1", "Refused");
  tab.url = "http://127.0.0.1:" + std::to_string(closed_port) + "/x?a={{nothing}}";
  auto result = run(tab);
  ASSERT_FALSE(result);
  EXPECT_EQ(history_count(), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM chain_responses"), 0);
}

TEST_F(Execute, CancelEndsTheSendWithCancelledAndRecordsNothing) {
  RequestTabState tab = new_request_tab("slow-tab", "Slow");
  tab.url = "{{baseUrl}}/__debug/fast-ok?delay_ms=30000";
  auto future = corvanite::testing::start(*engine.runtime, run_request_boxed(engine, ExecScope{}, tab));
  ASSERT_TRUE(corvanite::testing::poll_until([&] { return cancel_in_flight_request(engine.http, "slow-tab"); },
                                             std::chrono::seconds(5), std::chrono::milliseconds(10)));
  auto result = corvanite::testing::finish(future);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, CoreErrorKind::Cancelled);
  EXPECT_EQ(result.error().message, "The request was cancelled before it finished");
  EXPECT_EQ(history_count(), 0);
}

TEST_F(Execute, MissingPassphraseSecretFailsAndNineCharactersAreLiteral) {
  auto missing = resolve_client_cert_passphrase(storage().vault, "$keychain:missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CoreErrorKind::SecretVaultError);
  EXPECT_TRUE(missing.error().message.starts_with(
      "Client certificate passphrase is not available in the OS keychain: Not found: "))
      << missing.error().message;
  EXPECT_EQ(resolve_client_cert_passphrase(storage().vault, "$keychain").value(), "$keychain");
  EXPECT_EQ(resolve_client_cert_passphrase(storage().vault, "").value(), "");

  RequestTabState tab = new_request_tab("tab-1", "Fast");
  tab.url = "{{baseUrl}}/__debug/fast-ok";
  tab.network.client_cert_passphrase = "$keychain:reqcert:missing";
  auto result = run(tab);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, CoreErrorKind::SecretVaultError);
  EXPECT_EQ(history_count(), 0);
}

TEST_F(Execute, HistoryCopyMasksWhatAuthAddedAndKeychainValues) {
  ASSERT_TRUE(set_secret(storage().vault, "auth:req:tab-1:bearer.token", "token-from-keychain"));
  ASSERT_TRUE(set_secret(storage().vault, "auth:req:tab-2:api_key.value", "query-key-secret"));
  // Bearer in a header: the auth row is redacted, the token scrubbed from the body.
  RequestTabState tab = new_request_tab("tab-1", "Auth");
  tab.url = "{{baseUrl}}/__debug/fast-ok";
  tab.auth.type = AuthType::Bearer;
  tab.auth.bearer.token = "$keychain:auth:req:tab-1:bearer.token";
  tab.method = HttpMethod::Post;
  tab.body_mode = BodyMode::Raw;
  tab.body = "echo token-from-keychain";
  auto result = run(tab);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_TRUE(result->auth);
  EXPECT_EQ(result->auth->scheme, "Bearer Token");
  EXPECT_EQ(result->auth->source, "Request");
  EXPECT_EQ(result->auth->notes, std::vector<std::string>{"'Authorization' header added"});
  EXPECT_EQ(newest("request_headers_json").find("token-from-keychain"), std::string::npos);
  EXPECT_NE(newest("request_headers_json").find("<redacted by Corvanite auth>"), std::string::npos)
      << newest("request_headers_json");
  EXPECT_EQ(newest("request_body"), "echo ********");

  // An API key in the query: the URL of the entry is masked too.
  RequestTabState query_tab = new_request_tab("tab-2", "Query");
  query_tab.url = "{{baseUrl}}/__debug/fast-ok";
  query_tab.auth.type = AuthType::ApiKey;
  query_tab.auth.api_key = {"api_key", "$keychain:auth:req:tab-2:api_key.value", ApiKeyLocation::Query};
  auto queried = run(query_tab);
  ASSERT_TRUE(queried) << queried.error().message;
  EXPECT_NE(queried->final_url.find("query-key-secret"), std::string::npos);
  EXPECT_NE(newest("url").find("api_key=********"), std::string::npos) << newest("url");
  // A short key with characters that the query encodes is masked in its written form.
  RequestTabState short_tab = new_request_tab("tab-3", "Short");
  short_tab.url = "{{baseUrl}}/__debug/fast-ok";
  short_tab.auth.type = AuthType::ApiKey;
  short_tab.auth.api_key = {"k", "a b", ApiKeyLocation::Query};
  auto short_sent = run(short_tab);
  ASSERT_TRUE(short_sent) << short_sent.error().message;
  EXPECT_NE(short_sent->final_url.find("k=a+b"), std::string::npos) << short_sent->final_url;
  EXPECT_NE(newest("url").find("?k=********"), std::string::npos) << newest("url");
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM history_entries WHERE url LIKE '%query-key-secret%' OR "
                      "request_headers_json LIKE '%query-key-secret%'"),
            0);
}

// The engine answers Digest and signs Signature V4 with secrets read from the keychain;
// none of them reaches corvanite.db or its WAL.
TEST_F(Execute, DigestAndSignatureV4SendsLeaveNoSecretInTheDatabase) {
  const std::string password = "digest-pass-7c41e2";
  const std::string secret_key = "aws-secret-key-90b3f1d2";
  const std::string session_token = "aws-session-token-5e6d7c";
  ASSERT_TRUE(set_secret(storage().vault, "auth:req:tab-d:digest.password", password));
  ASSERT_TRUE(set_secret(storage().vault, "auth:req:tab-s:aws.secret_key", secret_key));
  ASSERT_TRUE(set_secret(storage().vault, "auth:req:tab-s:aws.session_token", session_token));

  corvanite::testing::LighttpdDigestPeer peer("ann", password, "SHA-256|MD5");
  if (!peer.ready()) GTEST_SKIP() << "lighttpd is not installed or did not start";
  RequestTabState digest = new_request_tab("tab-d", "Digest");
  digest.url = peer.url();
  digest.auth.type = AuthType::Digest;
  digest.auth.digest = {"ann", "$keychain:auth:req:tab-d:digest.password"};
  auto answered = run(digest);
  ASSERT_TRUE(answered) << answered.error().message;
  EXPECT_EQ(answered->status_code, 200);
  ASSERT_TRUE(answered->auth);
  EXPECT_EQ(answered->auth->scheme, "Digest Auth");
  EXPECT_EQ(answered->auth->notes,
            std::vector<std::string>{"Answered the Digest challenge (realm \"testrealm\") and retried once"});
  EXPECT_EQ(answered->auth->exchanges.size(), 1u);

  RequestTabState signed_tab = new_request_tab("tab-s", "SigV4");
  signed_tab.url = "{{baseUrl}}/__debug/fast-ok";
  signed_tab.auth.type = AuthType::AwsSigV4;
  signed_tab.auth.aws = {"AKIDEXAMPLE", "$keychain:auth:req:tab-s:aws.secret_key",
                         "$keychain:auth:req:tab-s:aws.session_token", "us-east-1", "execute-api"};
  auto signed_sent = run(signed_tab);
  ASSERT_TRUE(signed_sent) << signed_sent.error().message;
  EXPECT_EQ(signed_sent->status_code, 200);
  ASSERT_TRUE(signed_sent->auth);
  EXPECT_EQ(signed_sent->auth->notes.back(),
            "Signed with AWS4-HMAC-SHA256 for execute-api / us-east-1 (with session token)");
  EXPECT_EQ(history_count(), 2);

  const std::string db = corvanite::testing::read_file_bytes(storage().db_path);
  const std::string wal = corvanite::testing::read_file_bytes(storage().db_path.string() + "-wal");
  EXPECT_NE((db + wal).find("/__debug/fast-ok"), std::string::npos);  // the entries did reach the files
  for (const std::string& secret : {password, secret_key, session_token}) {
    EXPECT_EQ(db.find(secret), std::string::npos) << secret;
    EXPECT_EQ(wal.find(secret), std::string::npos) << secret;
  }
}

TEST_F(Execute, SecretEnvironmentValuesAreMaskedInHistory) {
  EnvironmentVariable secret;
  secret.id = "v1";
  secret.key = "apiSecret";
  secret.value = "env-secret-value";
  secret.is_secret = true;
  ASSERT_TRUE(insert_environment_record(storage(), std::string("env-1"), "Env", true, {secret}, std::nullopt));
  RequestTabState tab = new_request_tab("tab-1", "Env");
  tab.url = "{{baseUrl}}/__debug/fast-ok?s={{apiSecret}}";
  tab.headers = {{"h1", "X-Secret", "{{apiSecret}}", "", true}};
  auto result = run(tab);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_NE(result->final_url.find("env-secret-value"), std::string::npos);
  EXPECT_EQ(history_count(), 1);
  EXPECT_EQ(newest("url").find("env-secret-value"), std::string::npos) << newest("url");
  EXPECT_EQ(newest("request_headers_json").find("env-secret-value"), std::string::npos);
}

// A credential typed as a header row is kept out of the history row wherever else it
// appears (the body sent, the URL, the answer), as one the auth step placed is; the row
// as stored in the database file is read.
TEST_F(Execute, CredentialsTypedAsHeadersAreMaskedEverywhereInTheHistoryRow) {
  struct Case {
    const char* name;
    const char* header;
    std::string value;      //!< the row's value as typed
    std::string credential;  //!< what must appear nowhere in the row
  };
  const std::vector<Case> cases = {
      {"a bearer token", "Authorization", "Bearer typed-bearer-1f7c", "typed-bearer-1f7c"},
      {"a proxy password", "Proxy-Authorization", "Basic cHJveHk6dHlwZWQtOWQy", "cHJveHk6dHlwZWQtOWQy"},
      {"a cookie among others", "Cookie", "theme=dark; sid=typed-cookie-3b8e", "typed-cookie-3b8e"},
      {"a header name in another case", "authorization", "Token typed-lower-6a05", "typed-lower-6a05"},
      {"a session token", "X-Amz-Security-Token", "typed-amz-token-84c1", "typed-amz-token-84c1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = "seen: " + c.credential;
    const std::string answer = fmt::format(
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Echo: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
        c.credential, body.size(), body);
    corvanite::testing::LoopbackServer server(corvanite::testing::ServerMode::Respond, answer);
    RequestTabState tab = new_request_tab("tab-typed", "Typed");
    tab.url = fmt::format("http://127.0.0.1:{}/typed?echo={}", server.port(), c.credential);
    tab.method = HttpMethod::Post;
    tab.body_mode = BodyMode::Raw;
    tab.body = "payload " + c.credential + " end";
    tab.headers = {{"h1", c.header, c.value, "", true}, {"h2", "X-Note", "copy of " + c.credential, "", true}};
    auto result = run(tab);
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_EQ(result->status_code, 200);
    EXPECT_NE(result->body->find(c.credential), std::string::npos) << "the reply keeps what was answered";

    SQLite::Database other(storage().db_path.string(), SQLite::OPEN_READONLY);
    SQLite::Statement row(other,
                          "SELECT url, request_headers_json, request_body, response_headers_json, response_snippet "
                          "FROM history_entries ORDER BY rowid DESC LIMIT 1");
    ASSERT_TRUE(row.executeStep());
    const char* columns[] = {"url", "request_headers_json", "request_body", "response_headers_json",
                             "response_snippet"};
    for (int i = 0; i < 5; ++i) {
      const std::string text = row.getColumn(i).getString();
      EXPECT_EQ(text.find(c.credential), std::string::npos) << columns[i] << ": " << text;
    }
    EXPECT_EQ(row.getColumn(2).getString(), "payload ******** end");
    EXPECT_NE(row.getColumn(0).getString().find("echo=********"), std::string::npos) << row.getColumn(0).getString();
    EXPECT_NE(row.getColumn(1).getString().find("copy of ********"), std::string::npos) << row.getColumn(1).getString();
  }
  // Nor does any of them reach the database's files.
  const std::string files = corvanite::testing::read_file_bytes(storage().db_path) +
                            corvanite::testing::read_file_bytes(storage().db_path.string() + "-wal");
  EXPECT_NE(files.find("/typed?echo="), std::string::npos);
  for (const auto& c : cases) EXPECT_EQ(files.find(c.credential), std::string::npos) << c.name;
}

// A large body's SHA-256, taken while it arrived, is kept only while the stored body is
// those bytes: the history file is named by, and recorded with, the hash of what it holds
// for a plain body, a gzip-coded one (the decoded bytes are stored), a binary one holding
// a secret (kept as received) and a text one holding it (the masked bytes are stored).
// The reply of a send comes once its row is committed, whether the row is recorded on the
// send's own thread (a small answer) or handed to the history's lane (a large one).
TEST_F(Execute, EveryAnsweredSendIsCommittedBeforeItsReplyWhateverTheBodysSize) {
  struct Case {
    const char* name;
    std::size_t body_bytes;
  };
  const std::vector<Case> cases = {
      {"empty", 0}, {"small", 200}, {"at the in-place bound", 65'536}, {"just past it", 65'537}, {"large", 400'000},
  };
  for (const auto& c : cases) {
    const std::string body(c.body_bytes, 'b');
    const std::string answer = fmt::format(
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
        body.size(), body);
    corvanite::testing::LoopbackServer server(corvanite::testing::ServerMode::Respond, answer);
    RequestTabState tab = new_request_tab("tab-committed", "Committed");
    tab.url = fmt::format("http://127.0.0.1:{}/committed/{}", server.port(), c.body_bytes);
    auto result = run(tab);
    ASSERT_TRUE(result) << c.name << ": " << result.error().message;
    ASSERT_EQ(result->status_code, 200) << c.name;
    // Another connection sees the row as soon as the reply is here.
    SQLite::Database other(storage().db_path.string(), SQLite::OPEN_READONLY);
    SQLite::Statement query(other, "SELECT count(*), min(status_code) FROM history_entries WHERE url = ?1");
    query.bind(1, result->stored_url);
    ASSERT_TRUE(query.executeStep()) << c.name;
    EXPECT_EQ(query.getColumn(0).getInt(), 1) << c.name;
    EXPECT_EQ(query.getColumn(1).getInt(), 200) << c.name;
  }
  ASSERT_TRUE(finish_history_upkeep(storage(), std::chrono::seconds(30)));
}

// Sends that end together find the history's lane busy: most recordings are queued behind
// one another there and share commits. Each reply still comes after its own row, which
// another connection sees as soon as that reply is here.
TEST_F(Execute, SendsRecordedTogetherAreEachCommittedBeforeTheirReply) {
  const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
  constexpr int kSends = 24;
  std::vector<std::unique_ptr<corvanite::testing::LoopbackServer>> servers;
  std::vector<std::future<Result<HttpExecutionResult>>> sending;
  for (int i = 0; i < kSends; ++i) {
    servers.push_back(std::make_unique<corvanite::testing::LoopbackServer>(corvanite::testing::ServerMode::Respond, answer));
    RequestTabState tab = new_request_tab(fmt::format("tab-together-{}", i), "Together");
    tab.url = fmt::format("http://127.0.0.1:{}/together/{}", servers.back()->port(), i);
    sending.push_back(corvanite::testing::start(*engine.runtime, run_request_boxed(engine, {}, std::move(tab))));
  }
  SQLite::Database other(storage().db_path.string(), SQLite::OPEN_READONLY);
  SQLite::Statement query(other, "SELECT count(*) FROM history_entries WHERE url = ?1");
  std::vector<bool> checked(kSends, false);
  int left = kSends;
  // Each reply is checked as soon as it is seen, for at most a minute.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (left > 0 && std::chrono::steady_clock::now() < give_up) {
    for (int i = 0; i < kSends; ++i) {
      if (checked[i] || sending[i].wait_for(std::chrono::seconds(0)) != std::future_status::ready) continue;
      checked[i] = true;
      --left;
      auto result = sending[i].get();
      ASSERT_TRUE(result) << i << ": " << result.error().message;
      query.reset();
      query.bind(1, result->stored_url);
      ASSERT_TRUE(query.executeStep());
      EXPECT_EQ(query.getColumn(0).getInt(), 1) << result->stored_url;
    }
    if (left > 0) std::this_thread::yield();
  }
  EXPECT_EQ(left, 0);
  ASSERT_TRUE(finish_history_upkeep(storage(), std::chrono::seconds(30)));
}

// Another process holds the database's write lock past the connection's busy timeout: the
// send answers after its row's first try, saying in its warnings that the row waits for
// the database, and the row is written once the holder lets go. Meanwhile a later send's
// row waits behind it, without a try of its own, and lands after it.
TEST_F(Execute, AHeldDatabaseLeavesTheHistoryRowWaitingAndTheSendAnswers) {
  storage().db->set_busy_timeout(300ms);
  const std::string waiting_warning =
      "The history entry is waiting for the database, which another program holds; it is written when the database "
      "is free";
  {
    corvanite::testing::DatabaseHolder holder(storage().db_path);
    ASSERT_TRUE(holder.held());
    for (const char* which : {"first", "second"}) {
      RequestTabState tab = new_request_tab(std::string("tab-held-") + which, "Held");
      tab.url = std::string("{{baseUrl}}/__debug/fast-ok?while=held-") + which;
      auto answered = std::async(std::launch::async, [this, tab] { return run(tab); });
      // A hold longer than the busy timeout does not hold the answer.
      ASSERT_EQ(answered.wait_for(std::chrono::seconds(20)), std::future_status::ready) << which;
      auto result = answered.get();
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(result->status_code, 200);
      EXPECT_NE(std::find(result->warnings.begin(), result->warnings.end(), waiting_warning), result->warnings.end())
          << which;
    }
    EXPECT_EQ(storage().history_upkeep->waiting_writes->count(), 2u);
    holder.release();
  }
  const auto& waiting = *storage().history_upkeep->waiting_writes;
  ASSERT_TRUE(corvanite::testing::poll_until([&] { return waiting.count() == 0; }, std::chrono::seconds(30)));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM history_entries WHERE url LIKE '%while=held-%'"), 2);
  // In the order of the sends, each stamped with its own time.
  EXPECT_EQ(query_int("SELECT (SELECT rowid FROM history_entries WHERE url LIKE '%held-first%') < "
                      "(SELECT rowid FROM history_entries WHERE url LIKE '%held-second%')"),
            1);
  EXPECT_EQ(query_int("SELECT (SELECT created_at FROM history_entries WHERE url LIKE '%held-first%') <= "
                      "(SELECT created_at FROM history_entries WHERE url LIKE '%held-second%')"),
            1);
  RequestTabState tab = new_request_tab("tab-free", "Free");
  tab.url = "{{baseUrl}}/__debug/fast-ok?while=free";
  auto recorded = run(tab);
  ASSERT_TRUE(recorded) << recorded.error().message;
  EXPECT_TRUE(recorded->warnings.empty());
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM history_entries WHERE url LIKE '%while=free%'"), 1);
}

// A saved request's send under a held database leaves both its rows waiting, its latest
// response and its history entry, and the warning names both; both land once the holder
// lets go.
TEST_F(Execute, AHeldDatabaseLeavesASavedRequestsRowsWaitingAndTheWarningNamesBoth) {
  const std::filesystem::path root = dir / "collections" / "held";
  corvanite::testing::write_file(root / "collection.yaml", "id: col-held\nname: Held\n");
  corvanite::testing::write_file(root / "saved.yaml", "id: req-held-saved\nname: Saved\nurl: 'http://127.0.0.1:9/'\n");
  ASSERT_TRUE(register_collection(*engine.collections, "col-held", "ws-default", "Held", root, CollectionFormat::Yaml));
  storage().db->set_busy_timeout(300ms);
  {
    corvanite::testing::DatabaseHolder holder(storage().db_path);
    ASSERT_TRUE(holder.held());
    RequestTabState tab = new_request_tab("req-held-saved", "Saved");
    tab.collection_id = "col-held";
    tab.url = "{{baseUrl}}/__debug/fast-ok?while=held-saved";
    auto answered = std::async(std::launch::async, [this, tab] { return run(tab); });
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto result = answered.get();
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->status_code, 200);
    EXPECT_EQ(result->warnings,
              std::vector<std::string>{"The history entry and the latest response are waiting for the database, which "
                                       "another program holds; they are written when the database is free"});
    holder.release();
  }
  const auto& waiting = *storage().history_upkeep->waiting_writes;
  ASSERT_TRUE(corvanite::testing::poll_until([&] { return waiting.count() == 0; }, std::chrono::seconds(30)));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM history_entries WHERE url LIKE '%while=held-saved%'"), 1);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM chain_responses WHERE request_id = 'req-held-saved'"), 1);
}

// A row that the database refuses for a reason of its own (not a hold) is not tried again:
// the send answers, and its event channel says, after the send's last event, that the row
// was not recorded.
TEST_F(Execute, AHistoryRowThatCannotBeWrittenIsToldOnTheSendsEvents) {
  exec_sql("CREATE TRIGGER refuse_rows BEFORE INSERT ON history_entries BEGIN SELECT RAISE(ABORT, 'rows refused'); END");
  auto events = std::make_shared<std::vector<StreamTelemetryEvent>>();
  auto mutex = std::make_shared<std::mutex>();
  EventSink sink = [events, mutex](StreamTelemetryEvent event) {
    std::lock_guard lock(*mutex);
    events->push_back(std::move(event));
  };
  RequestTabState tab = new_request_tab("tab-refused", "Refused");
  tab.url = "{{baseUrl}}/__debug/fast-ok?row=refused";
  auto answered = corvanite::testing::run_sync(*engine.runtime, run_request_boxed(engine, {}, tab, sink));
  ASSERT_TRUE(answered) << answered.error().message;
  EXPECT_EQ(answered->status_code, 200);
  std::lock_guard lock(*mutex);
  ASSERT_GE(events->size(), 2u);
  const StreamTelemetryEvent& told = events->back();
  const StreamTelemetryEvent& before = (*events)[events->size() - 2];
  EXPECT_EQ(before.phase, "Complete");
  EXPECT_EQ(told.phase, "History");
  EXPECT_EQ(told.message, "The history entry was not recorded: Storage error: rows refused");
  EXPECT_EQ(told.seq, before.seq + 1);
  EXPECT_EQ(storage().history_upkeep->waiting_writes->count(), 0u);
}

TEST_F(Execute, LargeBodyFilesAreNamedByTheHashOfTheStoredBytes) {
  const std::string secret_value = "large-body-secret-4d2a";
  EnvironmentVariable secret;
  secret.id = "v1";
  secret.key = "apiSecret";
  secret.value = secret_value;
  secret.is_secret = true;
  ASSERT_TRUE(insert_environment_record(storage(), std::string("env-1"), "Env", true, {secret}, std::nullopt));

  // Bytes that do not compress, so the coded body is large too.
  std::string plain(3 * 1024 * 1024 + 11, '\0');
  std::uint32_t state = 12345;
  for (auto& byte : plain) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  // The secret echoed in a binary answer (by its content type), which is kept as received,
  // letters included, and in a text one, where it is masked.
  std::string with_secret = plain;
  const std::vector<std::size_t> places = {0, plain.size() / 2, plain.size() - secret_value.size()};
  for (const std::size_t at : places) with_secret.replace(at, secret_value.size(), secret_value);
  std::string text(plain.size(), 'x');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + static_cast<unsigned char>(plain[i]) % 26);
  std::string text_with_secret = text;
  for (const std::size_t at : places) text_with_secret.replace(at, secret_value.size(), secret_value);
  std::string masked = text_with_secret;
  for (auto at = places.rbegin(); at != places.rend(); ++at) masked.replace(*at, secret_value.size(), kMaskedValue);

  struct Case {
    const char* name;
    std::string wire;           //!< the body as sent
    const char* coding;         //!< Content-Encoding, or none
    const std::string* body;    //!< the body the send returns
    const std::string* stored;  //!< the body the history file holds
    bool hashed_on_arrival;
    const char* content_type = "application/octet-stream";
  };
  const std::string gzipped = corvanite::testing::compress::gzip(plain);
  const std::vector<Case> cases = {
      {"plain", plain, nullptr, &plain, &plain, true},
      {"gzip", gzipped, "gzip", &plain, &plain, false},
      {"secret in a binary answer", with_secret, nullptr, &with_secret, &with_secret, true},
      {"secret in a text answer", text_with_secret, nullptr, &text_with_secret, &masked, true, "text/plain"},
      {"secret in letters sent as binary", text_with_secret, nullptr, &text_with_secret, &text_with_secret, true},
  };
  for (const auto& c : cases) {
    std::string answer = fmt::format("HTTP/1.1 200 OK\r\nContent-Type: {}\r\nContent-Length: {}\r\n", c.content_type,
                                     c.wire.size());
    if (c.coding) answer += fmt::format("Content-Encoding: {}\r\n", c.coding);
    answer += "Connection: close\r\n\r\n" + c.wire;
    corvanite::testing::LoopbackServer server(corvanite::testing::ServerMode::Respond, answer);
    RequestTabState tab = new_request_tab("tab-large", "Large");
    tab.url = fmt::format("http://127.0.0.1:{}/large", server.port());
    tab.headers = {{"h1", "X-Secret", "{{apiSecret}}", "", true}};
    auto result = run(tab);
    ASSERT_TRUE(result) << c.name << ": " << result.error().message;
    ASSERT_TRUE(result->body);
    EXPECT_TRUE(*result->body == *c.body) << c.name;
    EXPECT_EQ(result->body_sha256.has_value(), c.hashed_on_arrival) << c.name;
    if (result->body_sha256) {
      EXPECT_EQ(*result->body_sha256, sha256_hex(*c.body)) << c.name;
    }

    // The row is there with the reply; its body file is written after it.
    const std::string sha = newest("offloaded_sha256");
    const std::filesystem::path file = newest("offloaded_body_path");
    ASSERT_TRUE(finish_history_upkeep(storage(), std::chrono::seconds(30))) << c.name;
    const std::string stored = corvanite::testing::read_file_bytes(file);
    EXPECT_TRUE(stored == *c.stored) << c.name;
    EXPECT_EQ(sha, sha256_hex(stored)) << c.name;
    EXPECT_EQ(file.filename().string(), sha + ".bin") << c.name;
  }
}

}  // namespace
}  // namespace corvanite::pipeline
