#include "core/storage/collections_fs/collection_secrets.h"

#include <gtest/gtest.h>

#include "core/platform/memory_credential_store.h"
#include "core/storage/secret_vault.h"

namespace corvanite {
namespace {

class CollectionSecrets : public ::testing::Test {
 protected:
  std::shared_ptr<MemoryCredentialStore> keychain = std::make_shared<MemoryCredentialStore>();
  SecretVault vault = new_secret_vault(keychain);
  const SecretOwner request = SecretOwner::request("col-a", "req-get-user");
};

TEST_F(CollectionSecrets, ScopesAndIdsOfEveryOwner) {
  EXPECT_EQ(auth_secret_scope(request), "req:req-get-user");
  EXPECT_EQ(auth_secret_scope(SecretOwner::folder("col-a", "auth/oauth")), "folder:col-a:auth/oauth");
  EXPECT_EQ(auth_secret_scope(SecretOwner::collection("col-a")), "collection:col-a");
  EXPECT_EQ(auth_secret_id("req:r1", "bearer.token"), "auth:req:r1:bearer.token");
  EXPECT_EQ(network_passphrase_id(request), "reqcert:req-get-user");
  EXPECT_EQ(network_proxy_password_id(request), "reqproxy:req-get-user");
  EXPECT_EQ(network_passphrase_id(SecretOwner::folder("col-a", "x/y")), "netcert:folder:col-a:x/y");
  EXPECT_EQ(network_proxy_password_id(SecretOwner::collection("col-a")), "netproxy:collection:col-a");
}

TEST_F(CollectionSecrets, SingleTemplatesStayAndEverythingElseMoves) {
  struct Case {
    std::string token;
    bool moved;
  };
  for (const auto& c :
       {Case{"{{token}}", false}, Case{"  {{token}}  ", false}, Case{"{{a}}{{b}}", true}, Case{"x {{token}}", true},
        Case{"plain", true}, Case{"", false}, Case{"$KEYCHAIN:auth:req:req-get-user:bearer.token", true}}) {
    AuthConfig auth;
    auth.bearer.token = c.token;
    ASSERT_TRUE(externalize_auth_secrets(vault, auth, request)) << c.token;
    if (c.moved) {
      EXPECT_EQ(auth.bearer.token, "$keychain:auth:req:req-get-user:bearer.token") << c.token;
      EXPECT_EQ(get_secret(vault, "auth:req:req-get-user:bearer.token").value(), c.token);
    } else {
      EXPECT_EQ(auth.bearer.token, c.token);
    }
  }
}

TEST_F(CollectionSecrets, EverySlotMovesWhateverTheTypeAndASecondSaveStoresNothing) {
  AuthConfig auth;
  auth.type = AuthType::Bearer;
  auth.bearer.token = "tok";
  auth.basic.password = "pw";
  auth.oauth2.client_secret = "cs";
  ASSERT_TRUE(externalize_auth_secrets(vault, auth, request));
  EXPECT_EQ(auth.basic.password, "$keychain:auth:req:req-get-user:basic.password");
  EXPECT_EQ(auth.oauth2.client_secret, "$keychain:auth:req:req-get-user:oauth2.client_secret");
  EXPECT_EQ(keychain->size(), 3u);
  keychain->set_fail_writes(true);  // nothing may be written the second time
  AuthConfig again = auth;
  ASSERT_TRUE(externalize_auth_secrets(vault, again, request));
  EXPECT_EQ(again, auth);
}

TEST_F(CollectionSecrets, ARefusingKeychainFailsTheMove) {
  keychain->set_fail_writes(true);
  AuthConfig auth;
  auth.bearer.token = "tok";
  auto r = externalize_auth_secrets(vault, auth, request);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreErrorKind::SecretVaultError);
}

TEST_F(CollectionSecrets, ResolvingAMissingEntryNamesTheSlot) {
  AuthConfig auth;
  auth.type = AuthType::Basic;
  auth.jwt.secret = "$keychain:auth:req:req-get-user:jwt.secret";
  auto r = resolve_auth_secrets(vault, auth, request);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreErrorKind::SecretVaultError);
  EXPECT_EQ(r.error().message,
            "Auth field 'jwt.secret' is stored in the OS keychain but could not be read (Not found: Secret "
            "'auth:req:req-get-user:jwt.secret' not found in OS Keychain (Corvanite.SecretVault)). Enter it again and "
            "save.");
}

TEST_F(CollectionSecrets, ResolveReadsTheOwnersEntries) {
  AuthConfig auth;
  auth.bearer.token = "tok";
  auth.aws.session_token = "sess";
  ASSERT_TRUE(externalize_auth_secrets(vault, auth, request));
  ASSERT_TRUE(resolve_auth_secrets(vault, auth, request));
  EXPECT_EQ(auth.bearer.token, "tok");
  EXPECT_EQ(auth.aws.session_token, "sess");
}

// A file may name any keychain entry; only its owner's own kind of entry is ever read or
// copied, so a cloned collection cannot send another secret to its own URL.
TEST_F(CollectionSecrets, ReferencesOfAnotherOwnerAreRefusedAndNeverRead) {
  ASSERT_TRUE(set_secret(vault, "env:env-prod:API_KEY", "prod-key"));
  ASSERT_TRUE(set_secret(vault, "auth:collection:col-b:bearer.token", "b-token"));
  ASSERT_TRUE(set_secret(vault, "oauth2:oauth2-0123456789abcdef:access", "access"));
  struct Case {
    SecretOwner owner;
    std::string reference;
  };
  const std::vector<Case> cases = {
      {request, "$keychain:env:env-prod:API_KEY"},
      {request, "$keychain:oauth2:oauth2-0123456789abcdef:access"},
      {request, "$keychain:auth:collection:col-b:bearer.token"},
      {request, "$keychain:auth:req:req-x:basic.password"},  // another slot
      {request, "$keychain:"},
      {SecretOwner::collection("col-a"), "$keychain:auth:collection:col-b:bearer.token"},
      {SecretOwner::collection("col-a"), "$keychain:auth:req:req-get-user:bearer.token"},
      {SecretOwner::folder("col-a", "f"), "$keychain:auth:folder:col-b:f:bearer.token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    AuthConfig auth;
    auth.bearer.token = c.reference;
    for (int step = 0; step < 3; ++step) {
      AuthConfig copy = auth;
      auto r = step == 0   ? resolve_auth_secrets(vault, copy, c.owner)
               : step == 1 ? externalize_auth_secrets(vault, copy, c.owner)
                           : copy_keychain_refs(vault, copy, c.owner, SecretOwner::request("col-a", "req-new"));
      ASSERT_FALSE(r) << step;
      EXPECT_EQ(r.error().kind, CoreErrorKind::SecretVaultError);
      EXPECT_NE(r.error().message.find("'bearer.token'"), std::string::npos) << r.error().message;
      EXPECT_EQ(copy.bearer.token, c.reference);
    }
  }
  EXPECT_FALSE(get_secret(vault, "auth:req:req-new:bearer.token"));
}

TEST_F(CollectionSecrets, OwnKindReferencesAreAccepted) {
  ASSERT_TRUE(set_secret(vault, "auth:folder:col-a:api/v1:bearer.token", "f-token"));
  AuthConfig folder_auth;
  folder_auth.bearer.token = "$keychain:auth:folder:col-a:api/v1:bearer.token";
  ASSERT_TRUE(resolve_auth_secrets(vault, folder_auth, SecretOwner::folder("col-a", "api/v2")));
  EXPECT_EQ(folder_auth.bearer.token, "f-token");
}

TEST_F(CollectionSecrets, CopiesGoUnderTheNewScopeAndUnreadableOnesStay) {
  AuthConfig auth;
  auth.bearer.token = "tok";
  ASSERT_TRUE(externalize_auth_secrets(vault, auth, request));
  auth.basic.password = "$keychain:auth:req:req-get-user:basic.password";  // no such entry
  const SecretOwner copy_owner = SecretOwner::request("col-a", "req-copy");
  ASSERT_TRUE(copy_keychain_refs(vault, auth, request, copy_owner));
  EXPECT_EQ(auth.bearer.token, "$keychain:auth:req:req-copy:bearer.token");
  EXPECT_EQ(get_secret(vault, "auth:req:req-copy:bearer.token").value(), "tok");
  EXPECT_EQ(get_secret(vault, "auth:req:req-get-user:bearer.token").value(), "tok");
  EXPECT_EQ(auth.basic.password, "$keychain:auth:req:req-get-user:basic.password");

  EXPECT_EQ(copy_keychain_ref(vault, "", "reqcert:r2").value(), "");
  EXPECT_EQ(copy_keychain_ref(vault, "plain", "reqcert:r2").value(), "plain");
  EXPECT_EQ(copy_keychain_ref(vault, "$keychain:reqcert:gone", "reqcert:r2").value(), "$keychain:reqcert:gone");
}

TEST_F(CollectionSecrets, DeleteRemovesAllNineEntriesOfTheScope) {
  AuthConfig auth;
  auth.bearer.token = "tok";
  auth.digest.password = "pw";
  ASSERT_TRUE(externalize_auth_secrets(vault, auth, SecretOwner::folder("col-a", "f")));
  ASSERT_TRUE(set_secret(vault, "auth:req:other:bearer.token", "keep"));
  delete_auth_secrets(vault, SecretOwner::folder("col-a", "f"));
  EXPECT_EQ(keychain->size(), 1u);
  delete_auth_secrets(vault, SecretOwner::folder("col-a", "never-used"));
}

TEST_F(CollectionSecrets, NetworkSecretsMoveUnderTheOwnersIds) {
  NetworkSettings net;
  net.client_cert_passphrase = "pass";
  net.proxy_url = "http://alice:s3cret@127.0.0.1:3128";
  ASSERT_TRUE(move_network_secrets_of_owner(vault, net, request));
  EXPECT_EQ(net.client_cert_passphrase, "$keychain:reqcert:req-get-user");
  EXPECT_EQ(net.proxy_url.find("s3cret"), std::string::npos);
  EXPECT_NE(net.proxy_url.find("reqproxy"), std::string::npos) << net.proxy_url;
  EXPECT_EQ(get_secret(vault, "reqproxy:req-get-user").value(), "s3cret");
  NetworkSettings again = net;  // references stay as they are
  ASSERT_TRUE(move_network_secrets_of_owner(vault, again, request));
  EXPECT_EQ(again, net);

  for (auto bad : {"$keychain:env:e:K", "$keychain:auth:req:r:bearer.token"}) {
    NetworkSettings n;
    n.client_cert_passphrase = bad;
    auto r = move_network_secrets_of_owner(vault, n, request);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind, CoreErrorKind::SecretVaultError);
    EXPECT_NE(r.error().message.find("client_cert_passphrase"), std::string::npos);
  }
  NetworkSettings n;
  n.proxy_url = "http://alice:%24keychain%3Aenv%3Ae%3AK@127.0.0.1:3128";
  auto r = move_network_secrets_of_owner(vault, n, request);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("proxy_url"), std::string::npos);
}

}  // namespace
}  // namespace corvanite
