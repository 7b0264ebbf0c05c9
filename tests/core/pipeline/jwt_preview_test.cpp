// The JWT preview: the settings as they stand in the editor, signed now with their
// templates and keychain secret resolved, and decoded.

#include <gtest/gtest.h>

#include "core/auth/jwt/jwt_inspection.h"
#include "core/engine.h"
#include "core/commands/jwt_preview.h"
#include "core/platform/secret_service_store.h"
#include "core/storage/collections_fs/collection_edits.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/folder_edits.h"
#include "core/storage/environments.h"
#include "core/storage/secret_vault.h"
#include "core/util/uuid.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/jwt_peers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keyring.h"

namespace corvanite::pipeline {
namespace {

using corvanite::testing::EngineFixture;

class JwtPreview : public EngineFixture {
 protected:
  JwtPreview() {
    EnvironmentVariable variable;
    variable.id = "v1";
    variable.key = "jwtSecret";
    variable.value = "secret-from-the-environment";
    EXPECT_TRUE(insert_environment_record(storage(), std::string("env-jwt"), "JWT", true, {variable}, std::nullopt));
  }
};

TEST_F(JwtPreview, SignsWithTheActiveVariablesAndVerifiesHmacTokens) {
  AuthConfig auth;
  auth.type = AuthType::Bearer;  // the preview signs whatever type is selected
  auth.jwt.secret = "{{jwtSecret}}";
  auth.jwt.payload = R"({"sub": "{{jwtSecret}}-user"})";
  auth.jwt.expires_in_secs = 60;
  auto preview = preview_jwt(engine, auth);
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_EQ(preview->algorithm, "HS256");
  EXPECT_EQ(preview->signature_valid, true) << preview->error.value_or("");
  EXPECT_EQ(preview->error, std::nullopt);
  EXPECT_TRUE(preview->issued_at);
  EXPECT_TRUE(preview->expires_at);
  EXPECT_FALSE(preview->is_expired);
  EXPECT_NE(preview->payload_json.find("\"sub\": \"secret-from-the-environment-user\""), std::string::npos)
      << preview->payload_json;
  EXPECT_EQ(decode_jwt(preview->token, "secret-from-the-environment", false).signature_valid, true);

  // A private key cannot verify: RS256 leaves the check undone.
  const auto& keys = corvanite::testing::jwt_test_keys();
  ASSERT_FALSE(keys.rsa_pkcs8.empty());
  auth.jwt.algorithm = JwtAlgorithm::RS256;
  auth.jwt.secret = corvanite::testing::file_text(keys.rsa_pkcs8);
  auto rsa = preview_jwt(engine, auth);
  ASSERT_TRUE(rsa) << rsa.error().message;
  EXPECT_EQ(rsa->algorithm, "RS256");
  EXPECT_EQ(rsa->signature_valid, std::nullopt);
  EXPECT_EQ(rsa->error, std::nullopt);
  EXPECT_EQ(decode_jwt(rsa->token, corvanite::testing::file_text(keys.rsa_public), false).signature_valid, true);
}

TEST_F(JwtPreview, FailsOnlyForItsOwnSecretOrAnUnsignableToken) {
  AuthConfig auth;
  auth.jwt.secret = "$keychain:auth:req:gone:jwt.secret";
  auto missing = preview_jwt(engine, auth, {.request_id = "gone"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CoreErrorKind::SecretVaultError);
  const std::string expected = "Auth field 'jwt.secret' is stored in the OS keychain but could not be read (";
  EXPECT_EQ(missing.error().message.rfind(expected, 0), 0u) << missing.error().message;

  // An unreadable secret of another scheme does not matter to the preview.
  auth.basic.password = "$keychain:auth:req:gone:basic.password";
  auth.oauth2.client_secret = "$keychain:auth:req:gone:oauth2.client_secret";
  ASSERT_TRUE(set_secret(storage().vault, "auth:req:r1:jwt.secret", "kept-secret"));
  auth.jwt.secret = "$keychain:auth:req:r1:jwt.secret";
  auto previewed = preview_jwt(engine, auth, {.request_id = "r1"});
  ASSERT_TRUE(previewed) << previewed.error().message;
  EXPECT_EQ(decode_jwt(previewed->token, "kept-secret", false).signature_valid, true);
  // Nothing but a `jwt.secret` auth entry is read: not an environment secret, not a token.
  for (const std::string id : {"env:env-jwt:jwtSecret", "oauth2:k:access", "auth:req:r1:basic.password"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(set_secret(storage().vault, id, "other-secret"));
    auth.jwt.secret = "$keychain:" + id;
    auto refused = preview_jwt(engine, auth, {.request_id = "r1"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CoreErrorKind::SecretVaultError);
    EXPECT_NE(refused.error().message.find("'jwt.secret'"), std::string::npos) << refused.error().message;
  }

  auth.jwt.secret = "{{undefinedVariable}}x";
  auth.jwt.payload = "[";
  auto unsignable = preview_jwt(engine, auth);
  ASSERT_FALSE(unsignable);
  EXPECT_EQ(unsignable.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(unsignable.error().message.rfind("JWT: the payload is not valid JSON: ", 0), 0u);
}

// Secrets stored as saves store them (each recorded for its owner), previewed as the editor
// names their owner: a request tab, its folder, its collection. Each token is checked by
// PyJWT with the secret typed before the save; another collection's tab reads none of them.
TEST_F(JwtPreview, ReadsASavedSecretAsItsOwnersSendReadsIt) {
  CORVANITE_REQUIRE_PYJWT();
  auto made = create_collection_in_workspace(storage(), *engine.collections, engine.data_dir, "Signed",
                                             (dir.path() / "signed").string(), CollectionFormat::Yaml);
  ASSERT_TRUE(made) << made.error().message;
  auto other = create_collection_in_workspace(storage(), *engine.collections, engine.data_dir, "Other",
                                              (dir.path() / "other").string(), CollectionFormat::Yaml);
  ASSERT_TRUE(other) << other.error().message;
  const std::string id = made->id;
  auto jwt_with = [](std::string secret) {
    AuthConfig auth;
    auth.type = AuthType::Jwt;
    auth.jwt.secret = std::move(secret);
    auth.jwt.payload = R"({"sub": "saved"})";
    return auth;
  };
  ASSERT_TRUE(create_folder(*engine.collections, id, std::nullopt, "api"));
  ASSERT_TRUE(set_folder_auth(storage(), *engine.collections, id, "api", jwt_with("folder-hmac-secret")));
  ASSERT_TRUE(set_collection_auth(storage(), *engine.collections, id, jwt_with("collection-hmac-secret")));
  RequestTabState tab = new_request_tab("tab-1", "Signed request");
  tab.url = "http://127.0.0.1:9/signed";
  tab.auth = jwt_with("request-hmac-secret");
  auto saved = save_request_in_collection(storage(), *engine.collections, id, std::nullopt, tab, std::string("api"));
  ASSERT_TRUE(saved) << saved.error().message;
  ASSERT_EQ(saved->requests.size(), 1u);
  ASSERT_EQ(saved->folders.size(), 1u);
  ASSERT_TRUE(saved->folders[0].auth && saved->auth);
  const SavedRequestItem& request = saved->requests[0];

  struct Case {
    std::string owner;
    AuthConfig auth;  //!< as listed: its secret a keychain reference
    JwtPreviewScope scope;
    std::string secret;
  };
  const Case cases[] = {
      {"request", request.auth, {.collection_id = id, .request_id = request.id}, "request-hmac-secret"},
      {"folder", *saved->folders[0].auth, {.collection_id = id, .folder_path = "api"}, "folder-hmac-secret"},
      {"collection", *saved->auth, {.collection_id = id}, "collection-hmac-secret"},
  };
  nlohmann::json checks = nlohmann::json::array();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner);
    ASSERT_TRUE(c.auth.jwt.secret.starts_with("$keychain:")) << c.auth.jwt.secret;
    auto preview = preview_jwt(engine, c.auth, c.scope);
    ASSERT_TRUE(preview) << preview.error().message;
    EXPECT_EQ(preview->signature_valid, true) << preview->error.value_or("");
    checks.push_back({{"alg", "HS256"}, {"key", {{"secret", c.secret}}}, {"token", preview->token}});
    // A tab of another collection (a namesake of the request included), or auth no
    // collection holds, is another owner.
    for (const JwtPreviewScope& stranger : {JwtPreviewScope{.collection_id = other->id, .request_id = request.id},
                                            JwtPreviewScope{.collection_id = other->id}, JwtPreviewScope{}}) {
      auto refused = preview_jwt(engine, c.auth, stranger);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().message.rfind("Auth field 'jwt.secret' refers to a secret that belongs to another owner",
                                              0),
                0u)
          << refused.error().message;
    }
  }
  const nlohmann::json verified = corvanite::testing::pyjwt("verify", checks);
  ASSERT_TRUE(verified.is_array()) << "the PyJWT run failed";
  ASSERT_EQ(verified.size(), 3u);
  for (const nlohmann::json& one : verified) {
    EXPECT_TRUE(one["ok"].get<bool>()) << one.dump();
    EXPECT_EQ(one["claims"]["sub"], "saved") << one.dump();
  }
}

// Against the desktop's Secret Service (scripts/with-keyring): the secret a save stored
// comes from the keyring itself, not from the vault's memory (a new start has none).
TEST(JwtPreviewKeyring, ReadsTheSecretFromTheKeyring) {
  auto keyring = std::make_shared<SecretServiceStore>();
  CORVANITE_REQUIRE_TEST_KEYRING(*keyring);
  corvanite::testing::TempDir dir;
  const EngineConfig config{.data_dir = dir.path(), .credential_store = keyring, .runtime = {}};
  std::string collection_id, request_id, reference;
  {
    auto engine = new_core_engine(config);
    ASSERT_TRUE(engine) << engine.error().message;
    auto made = create_collection_in_workspace(engine->storage, *engine->collections, engine->data_dir, "Keyring JWT",
                                               (dir.path() / "signed").string(), CollectionFormat::Yaml);
    ASSERT_TRUE(made) << made.error().message;
    RequestTabState tab = new_request_tab("tab-1", "Signed " + uuid_v4());
    tab.url = "http://127.0.0.1:9/signed";
    tab.auth.type = AuthType::Jwt;
    tab.auth.jwt.secret = "keyring-hmac-secret";
    auto saved = save_request_in_collection(engine->storage, *engine->collections, made->id, std::nullopt, tab,
                                            std::nullopt);
    ASSERT_TRUE(saved) << saved.error().message;
    collection_id = made->id;
    request_id = saved->requests.at(0).id;
    reference = saved->requests.at(0).auth.jwt.secret;
    engine->runtime->shutdown();
  }
  auto engine = new_core_engine(config);
  ASSERT_TRUE(engine) << engine.error().message;
  AuthConfig auth;
  auth.jwt.secret = reference;
  auto preview = preview_jwt(*engine, auth, {.collection_id = collection_id, .request_id = request_id});
  delete_secret(collection_vault(engine->storage.vault, collection_id), reference.substr(kKeychainPrefix.size()));
  engine->runtime->shutdown();
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_EQ(preview->signature_valid, true);
  EXPECT_EQ(decode_jwt(preview->token, "keyring-hmac-secret", false).signature_valid, true);
}

}  // namespace
}  // namespace corvanite::pipeline
