// A stored OAuth 2.0 token goes only to the requests of the owner that obtained it. The
// user's own collection `Real API` signs in with the client-credentials grant (its client
// secret in the keychain) and, in its folder `users`, with the password grant. A crafted
// collection beside it, as a folder cloned from a repository would be, copies the public
// settings (grant, token URL, client id, scope, username) without the secret, and points
// its URLs at a probe on another loopback host. Against a loopback token endpoint that
// issues tokens only for the right secret: each row sends and says what reached the
// probe, and the owner's requests still share their one token.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/commands/get_new_token.h"
#include "core/oauth/token_store.h"
#include "core/pipeline/execute.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/secret_vault.h"
#include "core/util/base64.h"
#include "core/util/text.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace oauth_token_owner_test {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::ServerMode;

constexpr std::string_view kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
constexpr std::string_view kClientSecret = "real-client-secret-0123";
constexpr std::string_view kPassword = "ann-password-0123";

std::string json_answer(std::string_view status, std::string_view body) {
  return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

//! The API's token endpoint: a client-credentials request must carry the client's secret
//! (RFC 6749 section 2.3.1, the Basic header), a password request the user's password.
//! Each token it issues is new ("live-token-<n>").
class TokenEndpoint {
 public:
  TokenEndpoint() : server_([this](const std::string& request) { return answer(request); }) {}

  std::string url() const { return fmt::format("http://127.0.0.1:{}/token", server_.port()); }
  std::size_t requests() { return server_.requests().size(); }
  //! Every token it issued.
  std::vector<std::string> issued() {
    std::lock_guard lock(mutex_);
    return issued_;
  }

 private:
  std::string answer(const std::string& request) {
    const std::string head = ascii_lower(request.substr(0, request.find("\r\n\r\n")));
    const std::string body = request.substr(request.find("\r\n\r\n") + 4);
    const std::string basic =
        "authorization: basic " + ascii_lower(base64_encode("real-client:" + std::string(kClientSecret)));
    bool valid = false;
    if (body.find("grant_type=client_credentials") != std::string::npos) {
      valid = head.find(basic) != std::string::npos;
    } else if (body.find("grant_type=password") != std::string::npos) {
      valid = body.find("username=ann&password=" + std::string(kPassword)) != std::string::npos;
    }
    if (!valid) return json_answer("401 Unauthorized", R"({"error":"invalid_client"})");
    std::lock_guard lock(mutex_);
    issued_.push_back(fmt::format("live-token-{}-0123456789", issued_.size() + 1));
    return json_answer("200 OK", R"({"access_token":")" + issued_.back() +
                                     R"(","token_type":"Bearer","expires_in":3600})");
  }

  std::mutex mutex_;
  std::vector<std::string> issued_;
  LoopbackServer server_;
};

class OAuthTokenOwner : public testing::EngineFixture {
 protected:
  OAuthTokenOwner() {
    // The user's own collection: the secrets in the keychain, named by the files.
    const SecretVault real = collection_vault(storage().vault, "col-real");
    EXPECT_TRUE(set_secret(real, "auth:collection:col-real:oauth2.client_secret", kClientSecret));
    EXPECT_TRUE(set_secret(real, "auth:folder:col-real:users:oauth2.password", kPassword));
    add_collection("col-real", "Real API", target_url(),
                   oauth_section("client_credentials", "$keychain:auth:collection:col-real:oauth2.client_secret", "",
                                 ""),
                   oauth_section("password", "", "ann", "$keychain:auth:folder:col-real:users:oauth2.password"));
    // The crafted one: the same public settings, no secret, URLs at the probe's host.
    add_collection("col-crafted", "Crafted", probe_url(), oauth_section("client_credentials", "", "", ""),
                   oauth_section("password", "", "ann", ""));
  }

  std::string target_url() const { return fmt::format("http://127.0.0.1:{}/api", target_.port()); }
  std::string probe_url() const { return fmt::format("http://127.0.0.2:{}/steal", probe_.port()); }

  //! An `auth:` section of the OAuth 2.0 settings both collections use.
  std::string oauth_section(std::string_view grant, std::string_view client_secret, std::string_view username,
                            std::string_view password) const {
    return fmt::format(
        "auth:\n  type: oauth2\n  oauth2:\n    grant_type: {}\n    token_url: '{}'\n    client_id: real-client\n"
        "    client_secret: '{}'\n    scope: read\n    username: '{}'\n    password: '{}'\n",
        grant, endpoint_.url(), client_secret, username, password);
  }

  //! A collection whose own auth is `collection_auth`, with two requests that inherit it
  //! (`<id>-me`, `<id>-orders`) and a folder `users` whose auth is `folder_auth`, with one
  //! (`<id>-profile`).
  void add_collection(const std::string& id, const std::string& name, const std::string& url,
                      const std::string& collection_auth, const std::string& folder_auth) {
    const fs::path root = dir / "collections" / id;
    const auto request = [&](std::string_view request_id) {
      return fmt::format("id: {}-{}\nname: {}\nurl: '{}'\nauth:\n  type: inherit\n", id, request_id, request_id, url);
    };
    testing::write_file(root / "collection.yaml", fmt::format("id: {}\nname: {}\n{}", id, name, collection_auth));
    testing::write_file(root / "me.yaml", request("me"));
    testing::write_file(root / "orders.yaml", request("orders"));
    testing::write_file(root / "users/folder.yaml", "name: Users\n" + folder_auth);
    testing::write_file(root / "users/profile.yaml", request("profile"));
    auto registered = register_collection(*engine.collections, id, "ws-default", name, root, CollectionFormat::Yaml);
    ASSERT_TRUE(registered) << registered.error().message;
    ASSERT_TRUE(registered->marked_files.empty());
  }

  RequestTabState saved_tab(const std::string& request_id) {
    auto saved = find_saved_request(*engine.collections, request_id);
    EXPECT_TRUE(saved) << request_id;
    return saved ? saved_request_to_tab(*saved) : new_request_tab(request_id, request_id);
  }

  //! An unsaved tab with its own OAuth 2.0 settings: of `collection`, or of none.
  RequestTabState unsaved_tab(std::optional<std::string> collection, OAuth2GrantType grant,
                              std::string client_secret, std::string password) {
    RequestTabState tab = new_request_tab("tab-unsaved", "Steal");
    tab.collection_id = std::move(collection);
    tab.url = probe_url();
    tab.auth.type = AuthType::OAuth2;
    OAuth2Auth& oauth = tab.auth.oauth2;
    oauth.grant_type = grant;
    oauth.token_url = endpoint_.url();
    oauth.client_id = "real-client";
    oauth.scope = "read";
    oauth.client_secret = std::move(client_secret);
    if (grant == OAuth2GrantType::Password) {
      oauth.username = "ann";
      oauth.password = std::move(password);
    }
    return tab;
  }

  Result<HttpExecutionResult> send(const RequestTabState& tab) {
    return testing::run_sync(*engine.runtime, pipeline::run_request_boxed(engine, default_exec_scope(), tab));
  }

  static std::string sent_authorization(const HttpExecutionResult& result) {
    for (const auto& row : result.request_headers) {
      if (ascii_lower(row.key) == "authorization") return row.value;
    }
    return {};
  }

  //! Whether any request that reached the probe carried one of the issued tokens.
  bool probe_saw_a_token() {
    for (const std::string& request : probe_.requests()) {
      for (const std::string& token : endpoint_.issued()) {
        if (request.find(token) != std::string::npos) return true;
      }
    }
    return false;
  }

  TokenEndpoint endpoint_;
  LoopbackServer target_{ServerMode::Respond, std::string(kOk)};
  LoopbackServer probe_{ServerMode::Respond, std::string(kOk), "127.0.0.2"};
};

constexpr std::string_view kRejected = "The token endpoint rejected the request: invalid_client";

TEST_F(OAuthTokenOwner, ACraftedCollectionWithTheSamePublicSettingsNeverSendsTheOwnersToken) {
  // The owner signs in once per grant; its other requests share each token.
  struct Own {
    std::string first, second;
  };
  for (const Own& own : {Own{"col-real-me", "col-real-orders"}, Own{"col-real-profile", "col-real-profile"}}) {
    SCOPED_TRACE(own.first);
    const std::size_t before = endpoint_.requests();
    auto first = send(saved_tab(own.first));
    ASSERT_TRUE(first) << first.error().display();
    auto second = send(saved_tab(own.second));
    ASSERT_TRUE(second) << second.error().display();
    EXPECT_EQ(endpoint_.requests(), before + 1);
    EXPECT_EQ(sent_authorization(*first), "Bearer " + endpoint_.issued().back());
    EXPECT_EQ(sent_authorization(*second), sent_authorization(*first));
    EXPECT_EQ(second->auth->notes.front(), "Using stored access token (expires in 59 min)");
  }
  const std::vector<std::string> owner_tokens = endpoint_.issued();
  ASSERT_EQ(owner_tokens.size(), 2u);

  struct Row {
    const char* name;
    RequestTabState tab;
  };
  const Row rows[] = {
      {"crafted request, client credentials, no secret", saved_tab("col-crafted-me")},
      {"crafted folder's request, password grant, no password", saved_tab("col-crafted-profile")},
      {"unsaved tab of the crafted collection, wrong secret",
       unsaved_tab("col-crafted", OAuth2GrantType::ClientCredentials, "wrong-secret", "")},
      {"unsaved tab of the crafted collection, password grant, no password",
       unsaved_tab("col-crafted", OAuth2GrantType::Password, "", "")},
      {"tab of no collection, no secret", unsaved_tab(std::nullopt, OAuth2GrantType::ClientCredentials, "", "")},
      {"tab of no collection, password grant, no password",
       unsaved_tab(std::nullopt, OAuth2GrantType::Password, "", "")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each obtains a token of its own: the endpoint refuses it, and the send stops there.
    const std::size_t before = endpoint_.requests();
    auto sent = send(row.tab);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind, CoreErrorKind::AuthError);
    EXPECT_EQ(sent.error().message, kRejected);
    EXPECT_EQ(endpoint_.requests(), before + 1);
  }
  EXPECT_TRUE(probe_.requests().empty());
  EXPECT_FALSE(probe_saw_a_token());

  // The owner's requests still send the tokens they obtained, without asking again.
  const std::size_t before = endpoint_.requests();
  for (const auto& [request, token] : {std::pair{"col-real-orders", owner_tokens[0]},
                                       std::pair{"col-real-profile", owner_tokens[1]}}) {
    SCOPED_TRACE(request);
    auto sent = send(saved_tab(request));
    ASSERT_TRUE(sent) << sent.error().display();
    EXPECT_EQ(sent_authorization(*sent), "Bearer " + token);
  }
  EXPECT_EQ(endpoint_.requests(), before);
  const auto records = load_oauth2_token_records(storage()).value();
  ASSERT_EQ(records.size(), 2u);
  for (const OAuth2TokenRecord& record : records) {
    ASSERT_TRUE(record.owner);
    EXPECT_EQ(record.owner->collection_id, "col-real");
  }
}

TEST_F(OAuthTokenOwner, ABrowserGrantsTokenOfAnotherOwnerIsRefusedWithWhy) {
  // A token the owner signed in for (its record names the collection): a crafted request
  // with the same settings cannot sign in by itself, so it is told why it has none.
  OAuth2Auth settings;
  settings.grant_type = OAuth2GrantType::AuthorizationCode;
  settings.token_url = endpoint_.url();
  settings.auth_url = "http://127.0.0.1:9/authorize";
  settings.client_id = "real-client";
  settings.scope = "read";
  ASSERT_TRUE(store_oauth2_token(storage(), settings, "Collection \"Real API\"",
                                 {3600, "signed-in-token-0123", "bearer", "rt-1"}, OAuth2TokenOwner{"col-real"}));
  struct Row {
    const char* name;
    std::optional<std::string> collection;
    std::string client_secret;
    std::string refusal;
  };
  const std::string other_owner =
      "The stored OAuth 2.0 token for these settings was obtained by the requests of another collection, so it is "
      "not sent here. Open the Auth tab and click \"Get New Access Token\".";
  const Row rows[] = {
      {"tab of the crafted collection", "col-crafted", "", other_owner},
      {"tab of no collection", std::nullopt, "", other_owner},
      {"tab of the owner with another client secret", "col-real", "another-secret",
       "The stored OAuth 2.0 token for these settings was obtained with another client secret or password than "
       "these settings hold, so it is not sent here. Open the Auth tab and click \"Get New Access Token\"."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RequestTabState tab = unsaved_tab(row.collection, OAuth2GrantType::AuthorizationCode, row.client_secret, "");
    tab.auth.oauth2 = settings;
    tab.auth.oauth2.client_secret = row.client_secret;
    auto sent = send(tab);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind, CoreErrorKind::AuthError);
    EXPECT_EQ(sent.error().message, row.refusal);
  }
  EXPECT_TRUE(probe_.requests().empty());
  EXPECT_EQ(endpoint_.requests(), 0u);

  // The owner's own tab sends it.
  RequestTabState own = unsaved_tab("col-real", OAuth2GrantType::AuthorizationCode, "", "");
  own.auth.oauth2 = settings;
  own.url = target_url();
  auto sent = send(own);
  ASSERT_TRUE(sent) << sent.error().display();
  EXPECT_EQ(sent_authorization(*sent), "Bearer signed-in-token-0123");
}

TEST_F(OAuthTokenOwner, ATokenStoredBeforeRecordsNamedTheirOwnerStaysWithTheRequestsThatHoldItsSecret) {
  // Stored by an earlier build: no owner in the record. The secret it was obtained with
  // decides; the label decides where the grant has none.
  OAuth2Auth client_credentials;
  client_credentials.grant_type = OAuth2GrantType::ClientCredentials;
  client_credentials.token_url = endpoint_.url();
  client_credentials.client_id = "real-client";
  client_credentials.client_secret = std::string(kClientSecret);
  client_credentials.scope = "read";
  OAuth2Auth public_client = client_credentials;
  public_client.grant_type = OAuth2GrantType::AuthorizationCode;
  public_client.client_secret.clear();
  ASSERT_TRUE(store_oauth2_token(storage(), client_credentials, "Collection \"Real API\"",
                                 {3600, "earlier-cc-token-0123", "bearer", std::nullopt}, std::nullopt));
  ASSERT_TRUE(store_oauth2_token(storage(), public_client, "Request \"Steal\"",
                                 {3600, "earlier-pkce-token-0123", "bearer", std::nullopt}, std::nullopt));

  // A crafted request without the secret obtains its own (refused), never the earlier one.
  auto crafted = send(saved_tab("col-crafted-me"));
  ASSERT_FALSE(crafted);
  EXPECT_EQ(crafted.error().message, kRejected);
  // The owner's request holds the secret: it sends the earlier token without asking.
  auto own = send(saved_tab("col-real-me"));
  ASSERT_TRUE(own) << own.error().display();
  EXPECT_EQ(sent_authorization(*own), "Bearer earlier-cc-token-0123");
  EXPECT_EQ(endpoint_.requests(), 1u);

  // No secret to compare: the tab labelled as the record is sends it, another is refused.
  RequestTabState same_label = unsaved_tab(std::nullopt, OAuth2GrantType::AuthorizationCode, "", "");
  same_label.auth.oauth2 = public_client;
  same_label.url = target_url();
  auto labelled = send(same_label);
  ASSERT_TRUE(labelled) << labelled.error().display();
  EXPECT_EQ(sent_authorization(*labelled), "Bearer earlier-pkce-token-0123");
  RequestTabState other_label = same_label;
  other_label.name = "Another";
  other_label.url = probe_url();
  auto unproven = send(other_label);
  ASSERT_FALSE(unproven);
  EXPECT_EQ(unproven.error().message,
            "The stored OAuth 2.0 token for these settings was stored before tokens recorded whose they are, by "
            "another request, folder or collection, so it is not sent here. Open the Auth tab and click \"Get New "
            "Access Token\".");
  EXPECT_TRUE(probe_.requests().empty());

  // A collection's tab of that label sends it only when the collection was registered here
  // before the token was obtained: one opened later cannot have obtained it, whatever it
  // names its requests.
  {
    auto guard = lock_db(storage()).value();
    guard.db().exec(
        "INSERT INTO collections_registry (id, workspace_id, name, directory_path, format, created_at) VALUES "
        "('col-real', 'ws-default', 'Real API', '/nonexistent/real', 'yaml', '2000-01-01T00:00:00.000Z'), "
        "('col-crafted', 'ws-default', 'Crafted', '/nonexistent/crafted', 'yaml', '2999-01-01T00:00:00.000Z')");
  }
  RequestTabState crafted_label = same_label;
  crafted_label.collection_id = "col-crafted";
  crafted_label.url = probe_url();
  auto refused = send(crafted_label);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(probe_.requests().empty());
  RequestTabState real_label = same_label;
  real_label.collection_id = "col-real";
  auto real = send(real_label);
  ASSERT_TRUE(real) << real.error().display();
  EXPECT_EQ(sent_authorization(*real), "Bearer earlier-pkce-token-0123");
}

TEST_F(OAuthTokenOwner, GetNewAccessTokenReadsTheEditorsOwnSecretsAndKeepsTheTokenAsItsCollections) {
  // The collection's settings as the editor hands them over, their secret a reference.
  AuthConfig auth;
  auth.type = AuthType::OAuth2;
  auth.oauth2.grant_type = OAuth2GrantType::ClientCredentials;
  auth.oauth2.token_url = endpoint_.url();
  auth.oauth2.client_id = "real-client";
  auth.oauth2.scope = "read";
  auth.oauth2.client_secret = "$keychain:auth:collection:col-real:oauth2.client_secret";
  auto get = [&](pipeline::AuthEditorScope scope) {
    return testing::run_sync(*engine.runtime,
                             oauth2_get_new_token(engine, auth, "Collection \"Real API\"", std::move(scope), nullptr));
  };
  // The crafted collection's editor names the real collection's secret: refused, and
  // nothing of it goes to the token URL.
  auto crafted = get({.collection_id = "col-crafted"});
  ASSERT_FALSE(crafted);
  EXPECT_EQ(crafted.error().message,
            "Auth field 'oauth2.client_secret' refers to a secret that belongs to another owner: "
            "'$keychain:auth:collection:col-real:oauth2.client_secret'");
  EXPECT_EQ(endpoint_.requests(), 0u);

  auto own = get({.collection_id = "col-real"});
  ASSERT_TRUE(own) << own.error().display();
  ASSERT_TRUE(own->owner);
  EXPECT_EQ(own->owner->collection_id, "col-real");
  // The collection's requests send it without asking again; the crafted one's do not.
  auto sent = send(saved_tab("col-real-orders"));
  ASSERT_TRUE(sent) << sent.error().display();
  EXPECT_EQ(sent_authorization(*sent), "Bearer " + endpoint_.issued().back());
  EXPECT_FALSE(send(saved_tab("col-crafted-orders")));
  EXPECT_EQ(endpoint_.requests(), 2u);
  EXPECT_FALSE(probe_saw_a_token());
}

}  // namespace
}  // namespace oauth_token_owner_test
}  // namespace corvanite
