#include <gtest/gtest.h>

#include "core/storage/global_network_settings.h"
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
  EXPECT_EQ(keychain->read(kVaultService, "netcert:global").value(), "hunter2");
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
