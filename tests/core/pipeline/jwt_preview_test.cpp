// The JWT preview: the settings as they stand in the editor, signed now with their
// templates and keychain secret resolved, and decoded.

#include <gtest/gtest.h>

#include "core/auth/jwt/jwt_inspection.h"
#include "core/engine.h"
#include "core/commands/jwt_preview.h"
#include "core/platform/secret_service_store.h"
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
  auto missing = preview_jwt(engine, auth);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CoreErrorKind::SecretVaultError);
  const std::string expected = "Auth field 'jwt.secret' is stored in the OS keychain but could not be read (";
  EXPECT_EQ(missing.error().message.rfind(expected, 0), 0u) << missing.error().message;

  // An unreadable secret of another scheme does not matter to the preview, and the
  // secret of a request, a folder or a collection is read alike.
  auth.basic.password = "$keychain:auth:req:gone:basic.password";
  auth.oauth2.client_secret = "$keychain:auth:req:gone:oauth2.client_secret";
  for (const std::string id : {"auth:req:r1:jwt.secret", "auth:folder:col-a:api/v1:jwt.secret",
                               "auth:collection:col-a:jwt.secret"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(set_secret(storage().vault, id, "kept-secret-" + id));
    auth.jwt.secret = "$keychain:" + id;
    auto previewed = preview_jwt(engine, auth);
    ASSERT_TRUE(previewed) << previewed.error().message;
    EXPECT_EQ(decode_jwt(previewed->token, "kept-secret-" + id, false).signature_valid, true);
  }
  // Nothing but a `jwt.secret` auth entry is read: not an environment secret, not a token.
  for (const std::string id : {"env:env-jwt:jwtSecret", "oauth2:k:access", "auth:req:r1:basic.password"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(set_secret(storage().vault, id, "other-secret"));
    auth.jwt.secret = "$keychain:" + id;
    auto refused = preview_jwt(engine, auth);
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

// Against the desktop's Secret Service (scripts/with-keyring): the secret comes from the
// keyring itself, not from the vault's memory.
TEST(JwtPreviewKeyring, ReadsTheSecretFromTheKeyring) {
  auto keyring = std::make_shared<SecretServiceStore>();
  CORVANITE_REQUIRE_TEST_KEYRING(*keyring);
  corvanite::testing::TempDir dir;
  const std::string id = "auth:req:jwt-preview-test-" + uuid_v4() + ":jwt.secret";
  ASSERT_TRUE(keyring->write(kVaultService, id, "keyring-hmac-secret"));
  auto engine = new_core_engine({.data_dir = dir.path(), .credential_store = keyring, .runtime = {}});
  ASSERT_TRUE(engine) << engine.error().message;
  AuthConfig auth;
  auth.jwt.secret = "$keychain:" + id;
  auto preview = preview_jwt(*engine, auth);
  (void)keyring->remove(kVaultService, id);
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_EQ(preview->signature_valid, true);
  EXPECT_EQ(decode_jwt(preview->token, "keyring-hmac-secret", false).signature_valid, true);
}

}  // namespace
}  // namespace corvanite::pipeline
