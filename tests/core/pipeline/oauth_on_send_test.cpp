// OAuth 2.0 on Send, end to end through the request road: against the npm peer
// `oauth2-mock-server` (started with node from ui/node_modules on a free port) and
// against recording loopback endpoints where the test must see or shape the token
// endpoint's answers.

#include <fstream>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "core/pipeline/auth_apply.h"
#include "core/oauth/token_client.h"
#include "core/oauth/token_store.h"
#include "core/pipeline/oauth2_on_send.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/settings.h"
#include "core/engine.h"
#include "core/pipeline/execute.h"
#include "core/storage/secret_vault.h"
#include "core/util/text.h"
#include "core/util/time_format.h"
#include "tests/core/oauth/mock_authorization_server.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/peer_process.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_keyring.h"

namespace corvanite {
namespace {

using testing::EngineFixture;
using testing::LoopbackServer;
using testing::MockAuthorizationServer;
using testing::ServerMode;

// The answer target_ gives to each request it gets. Content-Length is 2 because the body is the
// two bytes "ok"; change both together.
constexpr std::string_view kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

// Puts `status` into the status line as it stands, so callers pass code and reason together ("400
// Bad Request"). Content-Length is counted from `body`, so the JSON of a test can change without
// touching a number.
std::string json_answer(std::string_view status, std::string_view body) {
  return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

// Binary mode keeps the bytes of a database file as they are on disk. A file that cannot be opened
// gives an empty string, not an error.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each test sends through the engine to target_ and then looks at up to three places: the headers
// reported in the result, the stored token with its record, and the requests the loopback servers
// recorded. The stored token is found by a key computed from the configuration, so a test must
// pass the same OAuth2Auth to store, expire, send and look up.
class OAuthOnSend : public EngineFixture {
 protected:
  // The tab carries its own OAuth settings and sets no collection, so a token it obtains is
  // labelled after its name: Request "Get Profile". The id is a parameter for the test that has
  // two tabs in flight at once.
  RequestTabState oauth_tab(const OAuth2Auth& config, std::string id = "tab-oauth") {
    RequestTabState tab = new_request_tab(std::move(id), "Get Profile");
    tab.url = "http://127.0.0.1:" + std::to_string(target_.port()) + "/profile";
    tab.auth.type = AuthType::OAuth2;
    tab.auth.oauth2 = config;
    return tab;
  }

  struct Sent {
    Result<HttpExecutionResult> result;
    std::vector<std::string> auth_lines;  //!< the timeline's "Auth" messages
  };
  // Runs one request to its end and gathers the timeline's authentication messages on the way, so
  // a test can compare what the user is told with what was sent.
  Sent send(const OAuth2Auth& config) {
    // List and mutex are shared with the sink by value: a copy of the sink that outlives this call
    // still writes to live memory. The lock is there because events may come from the engine's
    // threads while this one waits.
    auto lines = std::make_shared<std::vector<std::string>>();
    auto mutex = std::make_shared<std::mutex>();
    EventSink sink = [lines, mutex](StreamTelemetryEvent event) {
      std::lock_guard lock(*mutex);
      if (event.phase == "Auth") lines->push_back(event.message);
    };
    auto result = testing::run_sync(*engine.runtime,
                                     pipeline::run_request_boxed(engine, default_exec_scope(), oauth_tab(config), sink));
    return {std::move(result), *lines};
  }

  // A missing or unreadable secret becomes "", so a test that builds "Bearer " + token from it
  // should first check that it isn't empty.
  std::string stored_access_token(const OAuth2Auth& config) {
    return get_secret(storage().vault, oauth2_secret_id(oauth2_token_key(config), "access")).value_or("");
  }

  // Header names are compared without regard to case, as HTTP demands. The first match wins, and
  // "" means that no Authorization header was sent.
  static std::string sent_authorization(const HttpExecutionResult& result) {
    for (const auto& row : result.request_headers) {
      if (ascii_lower(row.key) == "authorization") return row.value;
    }
    return {};
  }

  //! Rewrites the stored record as an hour-long token that ends `seconds` from now.
  void expire_in(const OAuth2Auth& config, int seconds) {
    auto records = load_oauth2_token_records(storage()).value();
    // A negative count puts the end in the past: -60 gives a token obtained 61 minutes ago that
    // expired one minute ago, 20 one obtained 59 min 40 s ago. Nothing has to sleep until a token
    // expires.
    const auto ends = std::chrono::system_clock::now() + std::chrono::seconds(seconds);
    // Only the record of this configuration changes, and one must already exist: with no match the
    // list is saved back as it was. Store a token first, then call this.
    for (auto& record : records) {
      if (record.key == oauth2_token_key(config)) {
        record.obtained_at = rfc3339_utc(ends - std::chrono::hours(1));
        record.expires_at = rfc3339_utc(ends);
      }
    }
    ASSERT_TRUE(save_oauth2_token_records(storage(), records));
  }

  // Stands for the API being called. Its recorded requests show whether a send got past the
  // authentication step, so the failure tests expect none.
  LoopbackServer target_{ServerMode::Respond, std::string(kOk)};
};

TEST_F(OAuthOnSend, ClientCredentialsTokenIsRequestedOnceThenReused) {
  MockAuthorizationServer mock(dir.path() / "mock.log");
  // Where the npm peer cannot run, the test is skipped with the reason instead of failing.
  if (!mock.missing().empty()) GTEST_SKIP() << mock.missing();
  OAuth2Auth config;
  config.grant_type = OAuth2GrantType::ClientCredentials;
  config.token_url = mock.token_url();
  config.client_id = "cli";
  // The colon and the space are deliberate: a colon separates id from secret in a Basic header,
  // and a space must be escaped in form encoding.
  config.client_secret = "se:cret x";
  config.scope = "read";

  auto first = send(config);
  ASSERT_TRUE(first.result) << first.result.error().display();
  const std::string token = stored_access_token(config);
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(sent_authorization(*first.result), "Bearer " + token);
  ASSERT_TRUE(first.result->auth);
  EXPECT_EQ(first.result->auth->notes.front(), "Access token requested automatically (client_credentials grant)");
  // The whole list is compared, so exactly one "Auth" event may appear, with the same note as the
  // result behind the "OAuth 2.0: " prefix.
  EXPECT_EQ(first.auth_lines,
            std::vector<std::string>{"OAuth 2.0: Access token requested automatically (client_credentials grant)"});
  auto records = load_oauth2_token_records(storage()).value();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].label, "Request \"Get Profile\"");
  EXPECT_EQ(records[0].token_type, "bearer");

  auto second = send(config);
  ASSERT_TRUE(second.result) << second.result.error().display();
  // The minutes are whole ones, rounded down: a token with 3599 s left shows 59, not 60.
  EXPECT_EQ(second.result->auth->notes.front(), "Using stored access token (expires in 59 min)");
  EXPECT_EQ(sent_authorization(*second.result), "Bearer " + token);
  // Reuse must leave the record untouched. A second token request would have stored a new one,
  // with its own times.
  EXPECT_EQ(load_oauth2_token_records(storage()).value(), records);
}

TEST_F(OAuthOnSend, ExpiringTokenIsRefreshedWithItsRefreshToken) {
  MockAuthorizationServer mock(dir.path() / "mock.log");
  if (!mock.missing().empty()) GTEST_SKIP() << mock.missing();
  OAuth2Auth config;
  // This grant is used because the mock answers it with a refresh token, which is checked below;
  // without one the second send would have nothing to refresh with.
  config.grant_type = OAuth2GrantType::Password;
  config.token_url = mock.token_url();
  config.client_id = "cli";
  config.username = "ann";
  config.password = "pw";
  ASSERT_TRUE(send(config).result);
  const std::string before = stored_access_token(config);
  ASSERT_TRUE(load_oauth2_token_records(storage()).value()[0].has_refresh_token);

  expire_in(config, 20);  // within 30 s of expiry counts as expired
  auto refreshed = send(config);
  ASSERT_TRUE(refreshed.result) << refreshed.result.error().display();
  EXPECT_EQ(refreshed.result->auth->notes.front(), "Access token was expired and has been refreshed");
  EXPECT_NE(stored_access_token(config), before);
  // Compared with the token now in the vault: the refreshed token must be both stored and sent,
  // not just one of the two.
  EXPECT_EQ(sent_authorization(*refreshed.result), "Bearer " + stored_access_token(config));
}

TEST_F(OAuthOnSend, WithoutAutoRefreshNothingIsRequested) {
  OAuth2Auth config;
  config.grant_type = OAuth2GrantType::ClientCredentials;
  // No endpoint is started for this address. An attempt to reach it would end in another error, so
  // the exact message below also shows that no token was requested.
  config.token_url = "http://127.0.0.1:9/token";
  config.client_id = "cli";
  config.auto_refresh = false;
  auto none = send(config);
  ASSERT_FALSE(none.result);
  EXPECT_EQ(none.result.error().kind, CoreErrorKind::AuthError);
  EXPECT_EQ(none.result.error().message,
            "OAuth 2.0 has no access token yet. Open the Auth tab and click \"Get New Access Token\".");
  EXPECT_TRUE(target_.requests().empty());

  // The braces hold lifetime in seconds, access token, type and refresh token, here none. The
  // empty owner goes with oauth_tab, whose tab belongs to no collection. The record must exist
  // before expire_in can move its times.
  ASSERT_TRUE(store_oauth2_token(storage(), config, "x", {60, "old", "bearer", std::nullopt}, OAuth2TokenOwner{}));
  expire_in(config, -60);
  // The message quotes the stored time, which depends on the clock, so it is read back after
  // expire_in has rewritten it.
  const std::string expires_at = load_oauth2_token_records(storage()).value()[0].expires_at.value();
  auto expired = send(config);
  ASSERT_FALSE(expired.result);
  EXPECT_EQ(expired.result.error().message, "The OAuth 2.0 access token expired at " + expires_at +
                                                ". Click \"Get New Access Token\" or turn on auto refresh.");
}

TEST_F(OAuthOnSend, RefreshWithoutANewRefreshTokenKeepsTheOldOne) {
  // The answer has no refresh_token, which OAuth 2.0 allows: the client then has to go on using
  // the one it holds.
  LoopbackServer endpoint(ServerMode::Respond,
                          json_answer("200 OK", R"({"access_token":"fresh","token_type":"Bearer","expires_in":600})"));
  OAuth2Auth config;
  config.grant_type = OAuth2GrantType::AuthorizationCode;
  config.token_url = "http://127.0.0.1:" + std::to_string(endpoint.port()) + "/token";
  config.client_id = "cli";
  // The label differs from the one the tab itself would give (Request "Get Profile"), so the check
  // on it below shows that a refresh keeps the record's label.
  ASSERT_TRUE(store_oauth2_token(storage(), config, "Collection \"C\"", {60, "stale", "bearer", "rt-1"}, OAuth2TokenOwner{}));
  // Five seconds are left, inside the 30 s margin, so the token is refreshed although it has not
  // yet run out.
  expire_in(config, 5);
  auto sent = send(config);
  ASSERT_TRUE(sent.result) << sent.result.error().display();
  EXPECT_EQ(sent_authorization(*sent.result), "Bearer fresh");
  const auto record = load_oauth2_token_records(storage()).value().at(0);
  EXPECT_TRUE(record.has_refresh_token);
  EXPECT_EQ(record.label, "Collection \"C\"");
  ASSERT_EQ(endpoint.requests().size(), 1u);
  // The three fields are searched as one string, so this also fixes their order in the form body.
  EXPECT_NE(endpoint.requests()[0].find("grant_type=refresh_token&refresh_token=rt-1&client_id=cli"), std::string::npos);
}

TEST_F(OAuthOnSend, ABrowserGrantWhoseRefreshFailsSaysSo) {
  LoopbackServer endpoint(ServerMode::Respond, json_answer("400 Bad Request", R"({"error":"invalid_grant"})"));
  OAuth2Auth config;
  config.grant_type = OAuth2GrantType::AuthorizationCode;
  config.token_url = "http://127.0.0.1:" + std::to_string(endpoint.port()) + "/token";
  config.client_id = "cli";
  ASSERT_TRUE(store_oauth2_token(storage(), config, "x", {60, "stale", "bearer", "rt-1"}, OAuth2TokenOwner{}));
  expire_in(config, -1);
  auto sent = send(config);
  ASSERT_FALSE(sent.result);
  // The text nests the inner error, its kind first and then the endpoint's own code. An
  // authorization-code grant needs the user in a browser, so the message ends by asking for that.
  EXPECT_EQ(sent.result.error().message,
            "The access token expired and refreshing it failed (Authentication error: The token endpoint rejected "
            "the request: invalid_grant). Click \"Get New Access Token\".");
  // The stale token must not be sent as a fallback once the refresh has failed.
  EXPECT_TRUE(target_.requests().empty());
}

TEST_F(OAuthOnSend, TwoSendsOnOneExpiredTokenMakeOneRefresh) {
  // The answer replaces rt-1 by rt-2. An endpoint that rotates its refresh tokens may refuse rt-1
  // the second time, which is why two sends must not both refresh with it.
  LoopbackServer endpoint(
      ServerMode::Respond,
      json_answer("200 OK", R"({"access_token":"fresh","token_type":"Bearer","expires_in":600,"refresh_token":"rt-2"})"));
  OAuth2Auth config;
  config.grant_type = OAuth2GrantType::AuthorizationCode;
  config.token_url = "http://127.0.0.1:" + std::to_string(endpoint.port()) + "/token";
  config.client_id = "cli";
  ASSERT_TRUE(store_oauth2_token(storage(), config, "x", {60, "stale", "bearer", "rt-1"}, OAuth2TokenOwner{}));
  expire_in(config, -1);
  // Both sends are started before either is awaited, so they can meet at the same expired token.
  // Their configurations are equal, hence they share one token key; only the tab ids differ.
  auto a = testing::start(*engine.runtime,
                          pipeline::run_request_boxed(engine, default_exec_scope(), oauth_tab(config, "tab-a")));
  auto b = testing::start(*engine.runtime,
                          pipeline::run_request_boxed(engine, default_exec_scope(), oauth_tab(config, "tab-b")));
  auto first = testing::finish(a);
  auto second = testing::finish(b);
  ASSERT_TRUE(first) << first.error().display();
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_EQ(sent_authorization(*first), "Bearer fresh");
  EXPECT_EQ(sent_authorization(*second), "Bearer fresh");
  // One request for two successful sends: whichever came later used the token the other had
  // obtained.
  EXPECT_EQ(endpoint.requests().size(), 1u);
}

TEST_F(OAuthOnSend, RenderingReadsTheTwoSecretsAndFillsVariables) {
  ASSERT_TRUE(write_variables_setting(storage(), "scripting.globals", {{"host", "auth.test"}, {"client", "cli"}}));
  ASSERT_TRUE(set_secret(storage().vault, "auth:req:r1:oauth2.client_secret", "s3cret"));
  AuthConfig auth;
  // The scheme is Inherit although the OAuth fields are filled: rendering must work on those
  // fields whatever the type says.
  auth.type = AuthType::Inherit;
  auth.oauth2.token_url = "https://{{host}}/token";
  auth.oauth2.client_id = "{{client}}";
  // No variable of this name exists, so the placeholder has to come through unchanged instead of
  // turning empty.
  auth.oauth2.scope = "{{unknown}}";
  // A reference is "$keychain:" followed by the vault id, here the id stored above. Its "req:r1"
  // part agrees with the owner passed to the rendering.
  auth.oauth2.client_secret = "$keychain:auth:req:r1:oauth2.client_secret";
  auth.bearer.token = "$keychain:stale";  // another scheme's secret is never read
  auto rendered = render_oauth2_config(engine, default_exec_scope(), auth, SecretOwner::request({}, "r1"));
  ASSERT_TRUE(rendered) << rendered.error().display();
  EXPECT_EQ(rendered->token_url, "https://auth.test/token");
  EXPECT_EQ(rendered->client_id, "cli");
  EXPECT_EQ(rendered->scope, "{{unknown}}");
  EXPECT_EQ(rendered->client_secret, "s3cret");

  // Nothing was stored under this id, so the rendering as a whole must fail; going on with an
  // empty password would hide the cause.
  auth.oauth2.password = "$keychain:auth:req:r1:oauth2.password";
  auto unreadable = render_oauth2_config(engine, default_exec_scope(), auth, SecretOwner::request({}, "r1"));
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, CoreErrorKind::SecretVaultError);
  // rfind with position 0 matches at the start only. The text after the bracket is the reason for
  // the failed read and is left open.
  EXPECT_EQ(unreadable.error().message.rfind("Auth field 'oauth2.password' is stored in the OS keychain but could "
                                             "not be read (", 0),
            0u)
      << unreadable.error().message;
}

TEST_F(OAuthOnSend, TheAuthStepSendsOnlyAStoredUnexpiredToken) {
  OAuth2Auth config;
  config.grant_type = OAuth2GrantType::ClientCredentials;
  config.token_url = "https://auth.test/token";
  config.client_id = "cli";
  // The blanks around the prefix are trimmed and a single space is put before the token: "  Token
  // " and "tok" give "Token tok".
  config.header_prefix = "  Token ";
  // Calls the authentication step directly, without the rest of the send. Each call starts from a
  // fresh tab, so a header set by one cannot show up in the next.
  auto apply = [&] {
    RequestTabState tab = oauth_tab(config);
    std::vector<std::string> notes;
    pipeline::AuthPlacement placement;
    Status status = pipeline::apply_request_auth(engine, tab, notes, placement);
    return std::make_pair(std::move(status), std::move(tab));
  };
  const std::string no_token =
      "OAuth 2.0 has no access token yet. Open the Auth tab and click \"Get New Access Token\".";
  auto [missing, untouched] = apply();
  ASSERT_FALSE(missing);
  // The wording is the same as for a whole send without a token, but the kind is InvalidConfig
  // here and AuthError there.
  EXPECT_EQ(missing.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(missing.error().message, no_token);
  EXPECT_TRUE(untouched.headers.empty());

  ASSERT_TRUE(store_oauth2_token(storage(), config, "x", {3600, "tok", "bearer", std::nullopt}, OAuth2TokenOwner{}));
  auto [applied, tab] = apply();
  ASSERT_TRUE(applied);
  ASSERT_EQ(tab.headers.size(), 1u);
  EXPECT_EQ(tab.headers[0].value, "Token tok");

  expire_in(config, 20);  // expires within 30 s: absent
  EXPECT_FALSE(apply().first);
}

TEST_F(OAuthOnSend, AnInheritedConfigurationStoresItsTokenUnderTheCollectionLabel) {
  const std::string token_body = R"({"access_token":"team-token","token_type":"Bearer","expires_in":600})";
  LoopbackServer endpoint(ServerMode::Respond, json_answer("200 OK", token_body));
  const auto root = dir.path() / "collections" / "col-team";
  // Written at run time because the endpoint's port is known only then. The collection holds the
  // OAuth settings; the request below only says that it inherits them.
  testing::write_file(root / "collection.yaml",
                      "id: col-team\nname: Team API\nauth:\n  type: oauth2\n  oauth2:\n"
                      "    grant_type: client_credentials\n    token_url: 'http://127.0.0.1:" +
                          std::to_string(endpoint.port()) + "/token'\n    client_id: cli\n");
  testing::write_file(root / "me.yaml", "id: req-me\nname: Me\nurl: 'http://127.0.0.1:9/me'\nauth:\n  type: inherit\n");
  ASSERT_TRUE(register_collection(*engine.collections, "col-team", "ws-default", "Team API", root, CollectionFormat::Yaml));
  auto saved = find_saved_request(*engine.collections, "req-me");
  ASSERT_TRUE(saved);
  RequestTabState tab = saved_request_to_tab(*saved);
  // The saved URL is replaced by target_ so that the send arrives somewhere, while the tab keeps
  // its inherited authentication.
  tab.url = "http://127.0.0.1:" + std::to_string(target_.port()) + "/me";
  auto sent = testing::run_sync(*engine.runtime, pipeline::run_request_boxed(engine, default_exec_scope(), tab));
  ASSERT_TRUE(sent) << sent.error().display();
  EXPECT_EQ(sent_authorization(*sent), "Bearer team-token");
  // The collection is named, not the request "Me" that was sent, because the settings came from
  // there; the token record below carries the same label.
  EXPECT_EQ(sent->auth->source, "Collection \"Team API\"");
  const auto records = load_oauth2_token_records(storage()).value();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].label, "Collection \"Team API\"");
}

// Against the desktop's Secret Service (scripts/with-keyring): the token values and the
// configuration's secrets live in the keyring only, never in the database or its log.
TEST(OAuthKeyring, TokensAndSecretsLiveOnlyInTheKeyring) {
  auto keyring = std::make_shared<SecretServiceStore>();
  CORVANITE_REQUIRE_TEST_KEYRING(*keyring);
  CORVANITE_REQUIRE_SECRET_TOOL();
  testing::TempDir dir;
  auto engine = new_core_engine({.data_dir = dir.path(), .credential_store = keyring, .runtime = {},
                                 .debug_server_port = 0});
  ASSERT_TRUE(engine) << engine.error().message;
  // The process id goes into the tokens, the secrets and the client id, so entries another run
  // left in the keyring are not mistaken for this one's.
  const std::string unique = std::to_string(::getpid());
  const std::string access = "access-" + unique + "-token", refresh = "refresh-" + unique + "-token";
  LoopbackServer endpoint(ServerMode::Respond,
                          json_answer("200 OK", R"({"access_token":")" + access + R"(","token_type":"Bearer",)" +
                                                    R"("expires_in":3600,"refresh_token":")" + refresh + "\"}"));
  OAuth2Auth config;
  config.grant_type = OAuth2GrantType::Password;
  config.token_url = "http://127.0.0.1:" + std::to_string(endpoint.port()) + "/token";
  config.client_id = "cli-" + unique;
  config.client_secret = "client-secret-" + unique;
  config.username = "ann";
  config.password = "password-" + unique;
  // Asks for the token directly, without sending an API request, so no target server is needed.
  auto notes = testing::run_sync(*engine->runtime,
                                 request_token_automatically(*engine, config, "Request \"K\"", OAuth2TokenOwner{},
                                                             HeldWriteTries::answered_within(*engine->storage.db)));
  ASSERT_TRUE(notes) << notes.error().display();
  const std::string key = oauth2_token_key(config);
  // secret-tool is a separate program: finding the token with it shows that the value really is in
  // the keyring and not just in the engine's memory.
  EXPECT_EQ(testing::command_output("secret-tool lookup service Corvanite.SecretVault account oauth2:" + key + ":access"),
            access);
  // In SQLite's write-ahead mode recent changes sit in the -wal file until a checkpoint, so
  // searching the main file alone could miss them. Either file is passed over when absent.
  for (const char* file : {"corvanite.db", "corvanite.db-wal"}) {
    if (!std::filesystem::exists(dir.path() / file)) continue;
    const std::string bytes = read_text(dir.path() / file);
    for (const std::string& secret : {access, refresh, config.client_secret, config.password}) {
      EXPECT_EQ(bytes.find(secret), std::string::npos) << file << " holds " << secret;
    }
  }
  // After the deletion the same lookup must print nothing, so the access token does not stay
  // behind in the keyring.
  ASSERT_TRUE(delete_oauth2_token(engine->storage, key));
  EXPECT_EQ(testing::command_output("secret-tool lookup service Corvanite.SecretVault account oauth2:" + key + ":access"),
            "");
}

}  // namespace
}  // namespace corvanite
