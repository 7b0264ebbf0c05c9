#include "core/storage/collections_fs/collection_secrets.h"

#include <gtest/gtest.h>

#include "core/platform/memory_credential_store.h"
#include "core/storage/secret_vault.h"
#include "core/url/url_password.h"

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

// A file may name any keychain entry; only the owner's own secrets (and those it inherits
// from) are ever read or copied, so a cloned collection cannot send another secret to its
// own URL. The refusal names the reference and reads nothing.
TEST_F(CollectionSecrets, ReferencesOfAnotherOwnerAreRefusedAndNeverRead) {
  ASSERT_TRUE(set_secret(vault, "env:env-prod:API_KEY", "prod-key"));
  ASSERT_TRUE(set_secret(vault, "auth:collection:col-b:bearer.token", "b-token"));
  ASSERT_TRUE(set_secret(vault, "auth:req:req-other:bearer.token", "other-token"));
  ASSERT_TRUE(set_secret(vault, "oauth2:oauth2-0123456789abcdef:access", "access"));
  struct Case {
    SecretOwner owner;
    std::string reference;
  };
  const std::vector<Case> cases = {
      {request, "$keychain:env:env-prod:API_KEY"},
      {request, "$keychain:oauth2:oauth2-0123456789abcdef:access"},
      {request, "$keychain:auth:collection:col-b:bearer.token"},
      {request, "$keychain:auth:req:req-other:bearer.token"},      // another request
      {request, "$keychain:auth:req:req-get-user:basic.password"},  // its own, of another slot
      {request, "$keychain:"},
      {SecretOwner::request("col-a", "req-in-f", "f"), "$keychain:auth:folder:col-a:g:bearer.token"},
      {SecretOwner::collection("col-a"), "$keychain:auth:collection:col-b:bearer.token"},
      {SecretOwner::collection("col-a"), "$keychain:auth:req:req-get-user:bearer.token"},
      {SecretOwner::collection("col-a"), "$keychain:auth:folder:col-a:f:bearer.token"},
      {SecretOwner::folder("col-a", "f"), "$keychain:auth:folder:col-b:f:bearer.token"},
      {SecretOwner::folder("col-a", "f"), "$keychain:auth:folder:col-a:g:bearer.token"},    // a sibling
      {SecretOwner::folder("col-a", "f"), "$keychain:auth:folder:col-a:f/g:bearer.token"},  // a folder below
      {SecretOwner::global(), "$keychain:auth:collection:col-a:bearer.token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    AuthConfig auth;
    auth.bearer.token = c.reference;
    for (int step = 0; step < 4; ++step) {
      AuthConfig copy = auth;
      auto r = step == 0   ? resolve_auth_secrets(vault, copy, c.owner)
               : step == 1 ? externalize_auth_secrets(vault, copy, c.owner)
               : step == 2 ? copy_keychain_refs(vault, copy, c.owner, SecretOwner::request("col-a", "req-new"))
                           : check_auth_secret_owner(copy, c.owner);
      ASSERT_FALSE(r) << step;
      EXPECT_EQ(r.error().kind, CoreErrorKind::SecretVaultError);
      EXPECT_EQ(r.error().message, "Auth field 'bearer.token' refers to a secret that belongs to another owner: '" +
                                       c.reference + "'");
      EXPECT_EQ(copy.bearer.token, c.reference);
    }
  }
  EXPECT_FALSE(get_secret(vault, "auth:req:req-new:bearer.token"));
}

TEST_F(CollectionSecrets, AnOwnerUsesItsOwnScopeAndTheScopesItInheritsFrom) {
  struct Case {
    SecretOwner owner;
    std::string entry;
  };
  const SecretOwner deep = SecretOwner::request("col-a", "req-deep", "api/v1");
  const std::vector<Case> cases = {
      {deep, "auth:req:req-deep:bearer.token"},
      {deep, "auth:folder:col-a:api/v1:bearer.token"},
      {deep, "auth:folder:col-a:api:bearer.token"},
      {deep, "auth:collection:col-a:bearer.token"},
      {SecretOwner::folder("col-a", "api/v2"), "auth:folder:col-a:api/v2:bearer.token"},
      {SecretOwner::folder("col-a", "api/v2"), "auth:folder:col-a:api:bearer.token"},
      {SecretOwner::folder("col-a", "api/v2"), "auth:collection:col-a:bearer.token"},
      {SecretOwner::collection("col-a"), "auth:collection:col-a:bearer.token"},
      {SecretOwner::request("", "tab-draft"), "auth:req:tab-draft:bearer.token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    ASSERT_TRUE(set_secret(vault, c.entry, "value of " + c.entry));
    AuthConfig auth;
    auth.bearer.token = "$keychain:" + c.entry;
    ASSERT_TRUE(check_auth_secret_owner(auth, c.owner));
    ASSERT_TRUE(resolve_auth_secrets(vault, auth, c.owner));
    EXPECT_EQ(auth.bearer.token, "value of " + c.entry);
  }
}

// A copy owns copies of the secrets. One that does not read on this keychain is neither
// shared with the source nor emptied: the copy names its own entry and the copy is noted
// for the keychain that holds the source; with no way to note it, the copy is refused,
// naming the field.
TEST_F(CollectionSecrets, CopiesGoUnderTheNewScopeAndUnreadableOnesWaitForTheirKeychain) {
  AuthConfig auth;
  auth.bearer.token = "tok";
  ASSERT_TRUE(externalize_auth_secrets(vault, auth, request));
  auth.basic.password = "$keychain:auth:req:req-get-user:basic.password";  // not on this keychain
  const SecretOwner copy_owner = SecretOwner::request("col-a", "req-copy");

  AuthConfig refused = auth;
  auto no_note = copy_keychain_refs(vault, refused, request, copy_owner);
  ASSERT_FALSE(no_note);
  EXPECT_EQ(no_note.error().kind, CoreErrorKind::SecretVaultError);
  EXPECT_TRUE(no_note.error().message.starts_with("Auth field 'basic.password' is stored in the OS keychain but "
                                                  "could not be read"))
      << no_note.error().message;
  EXPECT_EQ(copy_keychain_ref(vault, "$keychain:reqcert:gone", "reqcert:r2").error().kind,
            CoreErrorKind::SecretVaultError);

  std::vector<std::pair<std::string, std::string>> noted;
  vault.defer_copy = std::make_shared<const SecretVault::DeferCopy>(
      [&noted](const SecretVault::DeferredCopy& copy) -> Status {
        noted.emplace_back(copy.copy_id, copy.source_id);
        return {};
      });
  ASSERT_TRUE(copy_keychain_refs(vault, auth, request, copy_owner));
  EXPECT_EQ(auth.bearer.token, "$keychain:auth:req:req-copy:bearer.token");
  EXPECT_EQ(get_secret(vault, "auth:req:req-copy:bearer.token").value(), "tok");
  EXPECT_EQ(get_secret(vault, "auth:req:req-get-user:bearer.token").value(), "tok");
  EXPECT_EQ(auth.basic.password, "$keychain:auth:req:req-copy:basic.password");
  EXPECT_EQ(copy_keychain_ref(vault, "$keychain:reqcert:gone", "reqcert:r2").value(), "$keychain:reqcert:r2");
  const std::vector<std::pair<std::string, std::string>> expected{
      {"auth:req:req-copy:basic.password", "auth:req:req-get-user:basic.password"}, {"reqcert:r2", "reqcert:gone"}};
  EXPECT_EQ(noted, expected);

  EXPECT_EQ(copy_keychain_ref(vault, "", "reqcert:r2").value(), "");
  EXPECT_EQ(copy_keychain_ref(vault, "plain", "reqcert:r2").value(), "plain");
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

}

// A passphrase and a proxy password are used only at the level they belong to: a request
// may not borrow its collection's, and only the global settings hold the global ones.
TEST_F(CollectionSecrets, NetworkSecretsOfAnotherLevelAreRefused) {
  struct Case {
    SecretOwner owner;
    std::string id;
  };
  const SecretOwner folder = SecretOwner::folder("col-a", "f");
  const std::vector<Case> refused = {
      {request, "env:e:K"},
      {request, "auth:req:req-get-user:bearer.token"},
      {request, "reqcert:req-other"},
      {request, "netcert:collection:col-a"},
      {request, "netcert:global"},
      {folder, "netcert:folder:col-a:g"},
      {folder, "netcert:collection:col-a"},
      {SecretOwner::collection("col-a"), "netcert:collection:col-b"},
      {SecretOwner::collection("col-a"), "netcert:global"},
      {SecretOwner::global(), "netcert:collection:col-a"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.id);
    NetworkSettings passphrase;
    passphrase.client_cert_passphrase = "$keychain:" + c.id;
    auto r = move_network_secrets_of_owner(vault, passphrase, c.owner);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, CoreErrorKind::SecretVaultError);
    EXPECT_EQ(r.error().message, "Network field 'client_cert_passphrase' refers to a secret that belongs to another "
                                 "owner: '$keychain:" + c.id + "'");
    // The same id in the proxy URL, with its own family's prefix.
    std::string proxy_id = c.id;
    if (proxy_id.starts_with("reqcert:")) proxy_id.replace(0, 7, "reqproxy");
    if (proxy_id.starts_with("netcert:")) proxy_id.replace(0, 7, "netproxy");
    NetworkSettings proxy;
    proxy.proxy_url = "http://alice:" + url::percent_encode_unreserved("$keychain:" + proxy_id) + "@127.0.0.1:3128";
    auto p = check_network_secret_owner(proxy, c.owner);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message,
              "Network field 'proxy_url' refers to a secret that belongs to another owner: '$keychain:" + proxy_id + "'");
  }
  for (const SecretOwner& owner : {request, folder, SecretOwner::collection("col-a"), SecretOwner::global()}) {
    NetworkSettings own;
    own.client_cert_passphrase = "$keychain:" + network_passphrase_id(owner);
    own.proxy_url =
        "http://alice:" + url::percent_encode_unreserved("$keychain:" + network_proxy_password_id(owner)) + "@h:1";
    EXPECT_TRUE(check_network_secret_owner(own, owner)) << network_passphrase_id(owner);
  }
  EXPECT_EQ(network_passphrase_id(SecretOwner::global()), "netcert:global");
  EXPECT_EQ(network_proxy_password_id(SecretOwner::global()), "netproxy:global");
}

TEST_F(CollectionSecrets, ClearedNetworkSecretsLeaveNoEntryBehind) {
  NetworkSettings net;
  net.client_cert_passphrase = "pass";
  net.proxy_url = "http://alice:s3cret@127.0.0.1:3128";
  ASSERT_TRUE(move_network_secrets_of_owner(vault, net, request));
  delete_unused_network_secrets(vault, net, request);  // both still named: both stay
  EXPECT_TRUE(get_secret(vault, "reqproxy:req-get-user"));
  EXPECT_TRUE(get_secret(vault, "reqcert:req-get-user"));

  net.proxy_url = "";  // the user clears the proxy URL
  delete_unused_network_secrets(vault, net, request);
  EXPECT_FALSE(get_secret(vault, "reqproxy:req-get-user"));
  EXPECT_TRUE(get_secret(vault, "reqcert:req-get-user"));

  delete_unused_network_secrets(vault, std::nullopt, request);  // no network section at all
  EXPECT_FALSE(get_secret(vault, "reqcert:req-get-user"));
  EXPECT_EQ(keychain->size(), 0u);
}

}  // namespace
}  // namespace corvanite
