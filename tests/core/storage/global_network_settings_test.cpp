#include <gtest/gtest.h>

#include "tests/support/test_keyring.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "core/platform/secret_service_store.h"
#include "core/storage/global_network_settings.h"
#include "core/storage/collection_secret_ids.h"
#include "core/storage/network_secrets.h"
#include "core/storage/settings.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

using GlobalNetwork = testing::EngineFixture;

TEST_F(GlobalNetwork, FreshDatabaseGivesTheDefaultRecord) {
  auto settings = load_global_network_settings(engine.storage).value();
  EXPECT_EQ(settings, NetworkSettings{});
  EXPECT_EQ(settings.timeout_ms, 30000u);
  EXPECT_EQ(settings.max_redirects, 10u);
  EXPECT_TRUE(settings.follow_redirects && settings.decompress && settings.use_cookie_jar);
  const std::string text = serialize_global_network_settings(settings);
  EXPECT_TRUE(text.starts_with(R"({"resolve_overrides":[],"dns_servers":[],)")) << text;
  EXPECT_TRUE(text.ends_with(R"("use_cookie_jar":true})")) << text;
  EXPECT_EQ(reader::read_json_text<NetworkSettings>(text, reader::ReadMode::Stored).value(), settings);
}

TEST_F(GlobalNetwork, PassphraseGoesToTheKeychainAndOnlyTheReferenceIsStored) {
  NetworkSettings settings;
  settings.client_cert_path = "/certs/client.p12";
  settings.client_cert_passphrase = "hunter2";
  settings.dns_servers = {"127.0.0.2"};
  auto saved = set_global_network_settings(engine.storage, settings).value();
  EXPECT_EQ(saved.client_cert_passphrase, "$keychain:netcert:global");
  EXPECT_EQ(keychain->read(kVaultService, "netcert:global", own_entry()).value(), "hunter2");
  EXPECT_EQ(query_text("SELECT value_json FROM app_settings WHERE key = 'network.global'").find("hunter2"),
            std::string::npos);
  EXPECT_EQ(load_global_network_settings(engine.storage).value(), saved);

  // A reference is kept as it is and the keychain is not written.
  keychain->set_fail_writes(true);
  settings.client_cert_passphrase = "$keychain:netcert:global";
  EXPECT_TRUE(set_global_network_settings(engine.storage, settings));
  settings.client_cert_passphrase = "new plain passphrase";
  auto refused = set_global_network_settings(engine.storage, settings);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::SecretVaultError);
  EXPECT_EQ(load_global_network_settings(engine.storage).value().client_cert_passphrase, "$keychain:netcert:global");
}

TEST_F(GlobalNetwork, ProxyPasswordsGoToTheKeychainAndRepliesCarryTheReference) {
  struct Case {
    ProxyMode mode;
    std::string url;
    std::string saved;     //!< the URL as stored and returned
    std::string password;  //!< what the keychain holds afterwards, empty: not written
  };
  const std::vector<Case> cases{
      {ProxyMode::Http, "http://alice:s3cr%40t@proxy.local:3128", "http://alice:%24keychain%3Anetproxy%3Aglobal@proxy.local:3128",
       "s3cr@t"},
      {ProxyMode::Socks5, "socks5://bob:pw@127.0.0.1:1080", "socks5://bob:%24keychain%3Anetproxy%3Aglobal@127.0.0.1:1080", "pw"},
      // The URL is stored whatever the mode, so its password moves too.
      {ProxyMode::None, "carol:hunter2@proxy.local", "carol:%24keychain%3Anetproxy%3Aglobal@proxy.local", "hunter2"},
      {ProxyMode::Http, "http://dave@proxy.local:3128", "http://dave@proxy.local:3128", ""},
      {ProxyMode::Http, "http://proxy.local:3128", "http://proxy.local:3128", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ASSERT_TRUE(keychain->remove(kVaultService, "netproxy:global", own_entry()));
    NetworkSettings settings;
    settings.proxy_mode = c.mode;
    settings.proxy_url = c.url;
    auto saved = set_global_network_settings(engine.storage, settings);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->proxy_url, c.saved);
    EXPECT_EQ(load_global_network_settings(engine.storage).value().proxy_url, c.saved);
    const std::string row = query_text("SELECT value_json FROM app_settings WHERE key = 'network.global'");
    if (!c.password.empty()) {
      EXPECT_EQ(row.find(c.password), std::string::npos) << row;
      EXPECT_EQ(keychain->read(kVaultService, "netproxy:global", own_entry()).value(), c.password);
    } else {
      EXPECT_FALSE(keychain->read(kVaultService, "netproxy:global", own_entry()));
    }
    // Saving the reply again keeps the reference and leaves the keychain alone.
    keychain->set_fail_writes(true);
    EXPECT_EQ(set_global_network_settings(engine.storage, *saved).value().proxy_url, c.saved);
    keychain->set_fail_writes(false);
  }

  // A keychain that refuses the password stores nothing.
  NetworkSettings refused;
  refused.proxy_mode = ProxyMode::Http;
  refused.proxy_url = "http://eve:topsecret@proxy.local:3128";
  keychain->set_fail_writes(true);
  auto failed = set_global_network_settings(engine.storage, refused);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::SecretVaultError);
  EXPECT_EQ(query_text("SELECT value_json FROM app_settings WHERE key = 'network.global'").find("topsecret"),
            std::string::npos);
}

// Clearing the proxy URL (or the passphrase) deletes its secret from the keychain once the
// stored settings no longer name it; the global settings may name no other level's entry.
TEST_F(GlobalNetwork, ClearedSecretsLeaveTheKeychainAndOtherLevelsEntriesAreRefused) {
  NetworkSettings settings;
  settings.proxy_mode = ProxyMode::Http;
  settings.proxy_url = "http://alice:proxy-pass@127.0.0.1:3128";
  settings.client_cert_passphrase = "cert-pass";
  auto saved = set_global_network_settings(engine.storage, settings).value();
  ASSERT_TRUE(keychain->read(kVaultService, "netproxy:global", own_entry()));
  ASSERT_TRUE(keychain->read(kVaultService, "netcert:global", own_entry()));

  saved.proxy_url.clear();
  saved.proxy_mode = ProxyMode::None;
  saved = set_global_network_settings(engine.storage, saved).value();
  EXPECT_FALSE(keychain->read(kVaultService, "netproxy:global", own_entry()));
  EXPECT_EQ(keychain->read(kVaultService, "netcert:global", own_entry()).value(), "cert-pass");
  saved.client_cert_passphrase.clear();
  ASSERT_TRUE(set_global_network_settings(engine.storage, saved));
  EXPECT_FALSE(keychain->read(kVaultService, "netcert:global", own_entry()));

  NetworkSettings borrowed;
  borrowed.proxy_url = "http://alice:%24keychain%3Areqproxy%3Areq-a@127.0.0.1:3128";
  auto refused = set_global_network_settings(engine.storage, borrowed);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "Network field 'proxy_url' refers to a secret that belongs to another owner: '$keychain:reqproxy:req-a'");
}

// One pair of ids per level, and each read back as its owner's own: the ids a collection's
// owners have are its own, every other id is the data folder's.
TEST(NetworkSecretIds, OneIdPairPerLevel) {
  EXPECT_EQ(global_network_secret_ids().client_cert_passphrase, "netcert:global");
  EXPECT_EQ(global_network_secret_ids().proxy_password, "netproxy:global");
  struct Case {
    SecretOwner owner;
    std::string passphrase;
    std::string proxy_password;
  };
  const Case cases[] = {
      {SecretOwner::collection("c1"), "netcert:collection:c1", "netproxy:collection:c1"},
      {SecretOwner::folder("c1", "api/payments"), "netcert:folder:c1:api/payments", "netproxy:folder:c1:api/payments"},
      {SecretOwner::request("c1", "r1"), "reqcert:r1", "reqproxy:r1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.passphrase);
    EXPECT_EQ(network_passphrase_id(c.owner), c.passphrase);
    EXPECT_EQ(network_proxy_password_id(c.owner), c.proxy_password);
    for (const std::string& id : {c.passphrase, c.proxy_password, auth_secret_id(auth_secret_scope(c.owner), "bearer.token"),
                                  c.passphrase + "#0123456789abcdef"}) {
      EXPECT_TRUE(is_collection_secret_id(id)) << id;
      const auto owner = collection_secret_owner("c1", id);
      ASSERT_TRUE(owner) << id;
      EXPECT_EQ(owner->kind, c.owner.kind) << id;
      EXPECT_EQ(owner->id, c.owner.id) << id;
    }
  }
  for (const std::string id : {"netcert:global", "netproxy:global", "env:env-1:K", "oauth2:k:access",
                               "proxy:root-ca-key:x", "netcert:request:r1"}) {
    EXPECT_FALSE(is_collection_secret_id(id)) << id;
    EXPECT_FALSE(collection_secret_owner("c1", id)) << id;
  }
  // Another collection's folder is not this collection's.
  EXPECT_FALSE(collection_secret_owner("c2", "netcert:folder:c1:api"));
}

// Against the desktop's Secret Service (scripts/with-keyring): the database file and its
// write-ahead log never see the password, and the keyring's own client finds it.
TEST(GlobalNetworkKeyring, ProxyPasswordLivesOnlyInTheKeyring) {
  auto keyring = std::make_shared<SecretServiceStore>();
  CORVANITE_REQUIRE_TEST_KEYRING(*keyring);
  CORVANITE_REQUIRE_SECRET_TOOL();
  testing::TempDir dir;
  auto engine = new_core_engine({.data_dir = dir.path(), .credential_store = keyring, .runtime = {}});
  ASSERT_TRUE(engine) << engine.error().message;
  const std::string password = "Pr0xy-" + std::to_string(::getpid()) + "-pass";
  NetworkSettings settings;
  settings.proxy_mode = ProxyMode::Http;
  settings.proxy_url = "http://alice:" + password + "@127.0.0.1:3128";
  auto saved = set_global_network_settings(engine->storage, settings);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->proxy_url.find(password), std::string::npos);
  EXPECT_EQ(load_global_network_settings(engine->storage).value().proxy_url, saved->proxy_url);
  for (const char* file : {"corvanite.db", "corvanite.db-wal"}) {
    if (!std::filesystem::exists(dir / file)) continue;
    EXPECT_EQ(testing::read_file_bytes(dir / file).find(password), std::string::npos) << file;
  }
  EXPECT_EQ(testing::command_output("secret-tool lookup service Corvanite.SecretVault account netproxy:global"), password);
  ::system("secret-tool clear service Corvanite.SecretVault account netproxy:global");
}

TEST_F(GlobalNetwork, StoredDocumentsAreReadByTheRecordRules) {
  struct Case {
    std::string stored;
    bool readable;
  } cases[] = {
      {R"({"timeout_ms":5000})", true},
      {R"({"timeout_ms":"5000"})", false},
      {R"({"proxy_mode":"system"})", false},
      {R"({"timeout_ms":1,"timeout_ms":2})", false},
      {R"({"resolve_overrides":[{"host":"api.test"}]})", false},
      {R"({"timeout_ms":5000} extra)", false},
      {R"([[],["1.1.1.1"]])", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_TRUE(write_setting_text(storage(), "network.global", c.stored));
    auto loaded = load_global_network_settings(engine.storage);
    EXPECT_EQ(loaded.has_value(), c.readable);
    if (!loaded) {
      EXPECT_EQ(loaded.error().kind, CoreErrorKind::SerializationError);
      EXPECT_TRUE(loaded.error().message.starts_with("Setting 'network.global': ")) << loaded.error().message;
    }
  }
  ASSERT_TRUE(write_setting_text(storage(), "network.global", R"([[],["1.1.1.1"]])"));
  auto positional = load_global_network_settings(engine.storage).value();
  EXPECT_EQ(positional.dns_servers, std::vector<std::string>{"1.1.1.1"});
  EXPECT_EQ(positional.timeout_ms, 30000u);
}

TEST(DnsOverridesText, ObjectAndPositionalRowsInOrder) {
  auto rows = read_dns_overrides(R"([{"host":"a.test","ip":"127.0.0.1"}, ["x","b.test",8443,"::1",false]])").value();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].host, "a.test");
  EXPECT_EQ(rows[1].port, 8443);
  EXPECT_FALSE(rows[1].enabled);
  EXPECT_FALSE(read_dns_overrides(R"({"host":"a"})"));
  EXPECT_FALSE(read_dns_overrides(R"([1])"));
  auto trailing = read_dns_overrides("[\n{\"host\":\"a\",\"ip\":\"b\"},\n]");
  ASSERT_FALSE(trailing);
  EXPECT_NE(trailing.error().message.find("line 3"), std::string::npos) << trailing.error().message;
}

}  // namespace
}  // namespace corvanite
