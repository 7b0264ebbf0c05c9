// The reveal button's read: plain text as it is, auth references from a real
// gnome-keyring (scripts/with-keyring), every other reference refused.

#include <gtest/gtest.h>

#include "core/auth/reveal_secret.h"
#include "core/storage/secret_vault.h"
#include "core/util/uuid.h"
#include "tests/support/test_keyring.h"

namespace corvanite {
namespace {

// Writes one entry to the keyring, reads it back through a vault that has not seen it, and removes
// it at the end.
TEST(RevealAuthSecret, ReadsAuthReferencesFromARealKeyring) {
  auto keychain = std::make_shared<SecretServiceStore>();
  CORVANITE_REQUIRE_TEST_KEYRING(*keychain);
  // The random part keeps the entry apart from those of other runs in the same keyring.
  const std::string id = "auth:req:" + uuid_v4() + ":digest.password";
  ASSERT_TRUE(keychain->write(kVaultService, id, KeychainOwner{}, "d1gest p\u00e4ss"));
  const SecretVault vault = new_secret_vault(keychain);  // empty map: the value comes from the keyring

  struct Case {
    std::string value;
    std::optional<std::string> revealed;  //!< none: the error below
    // Rows that give no kind or message expect this refusal.
    CoreErrorKind kind = CoreErrorKind::InvalidConfig;
    std::string message = "Only auth secrets can be revealed here";
  };
  const std::string missing = "auth:req:" + uuid_v4() + ":basic.password";
  // Text without the `$keychain:` prefix comes back unchanged, including an unexpanded
  // `{{password}}`. A reference must continue with `auth:`, so `$keychain:auth` without the second
  // colon is refused like the `env:` and `oauth2:` ones. The missing id has the right form,
  // reaches the lookup and fails there with NotFound.
  const Case cases[] = {
      {"$keychain:" + id, "d1gest p\u00e4ss"},
      {"plain text", "plain text"},
      {"", ""},
      {"{{password}}", "{{password}}"},
      {"$keychain:env:env-1:API_TOKEN", std::nullopt},
      {"$keychain:oauth2:abc:access", std::nullopt},
      {"$keychain:auth", std::nullopt},
      {"$keychain:", std::nullopt},
      {"$keychain:" + missing, std::nullopt, CoreErrorKind::NotFound,
       "Secret '" + missing + "' not found in OS Keychain (" + std::string(kVaultService) + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto revealed = reveal_auth_secret(vault, c.value);
    if (c.revealed) {
      ASSERT_TRUE(revealed) << revealed.error().message;
      EXPECT_EQ(*revealed, *c.revealed);
    } else {
      ASSERT_FALSE(revealed);
      EXPECT_EQ(revealed.error().kind, c.kind);
      EXPECT_EQ(revealed.error().message, c.message);
    }
  }
  ASSERT_TRUE(keychain->remove(kVaultService, id, KeychainOwner{}));
}

}  // namespace
}  // namespace corvanite
