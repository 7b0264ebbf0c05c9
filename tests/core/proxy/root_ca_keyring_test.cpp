// Against the desktop's Secret Service (scripts/with-keyring): the root CA's private key
// lives in the keyring only, as a PKCS#8 P-256 key that matches the public certificate,
// and no file of the data directory holds a private key.

#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/platform/secret_service_store.h"
#include "tests/core/proxy/proxy_fixture.h"
#include "tests/support/shell_output.h"
#include "tests/support/test_keyring.h"

namespace corvanite {
namespace {

using testing::shell_quote;

TEST(RootCaKeyring, TheKeyLivesOnlyInTheKeyringAndMatchesTheCertificate) {
  auto keyring = std::make_shared<SecretServiceStore>();
  CORVANITE_REQUIRE_TEST_KEYRING(*keyring);
  CORVANITE_REQUIRE_SECRET_TOOL();
  testing::TempDir dir;
  auto engine = new_core_engine({.data_dir = dir.path(), .credential_store = keyring, .runtime = {},
                                 .debug_server_port = 0, .demo_broker_port = 0, .demo_grpc_port = 0});
  ASSERT_TRUE(engine) << engine.error().message;
  auto ca = testing::run_sync(*engine->runtime, load_root_ca(*engine->proxy, engine->runtime->blocking_pool()));
  ASSERT_TRUE(ca) << ca.error().display();
  const std::string id = (*ca)->signer.params.common_name.substr(std::string("Corvanite Local Root CA ").size());
  const std::string account = "proxy:root-ca-key:" + id;

  // The key as the keyring's own client reads it, checked by openssl.
  testing::TempDir outside;
  const std::string key_file = (outside.path() / "key.pem").string();
  const std::string cert_file = (dir.path() / "proxy" / "corvanite-root-ca.pem").string();
  const std::string key = testing::command_output("secret-tool lookup service Corvanite.SecretVault account " + account);
  ASSERT_TRUE(key.starts_with("-----BEGIN PRIVATE KEY-----")) << key.substr(0, 40);
  { std::ofstream(key_file, std::ios::binary) << key; }
  const std::string described = testing::shell_output("openssl pkey -in " + shell_quote(key_file) + " -noout -text");
  EXPECT_NE(described.find("ASN1 OID: prime256v1"), std::string::npos) << described;
  EXPECT_NE(described.find("NIST CURVE: P-256"), std::string::npos) << described;
  EXPECT_EQ(testing::shell_output("openssl pkey -in " + shell_quote(key_file) + " -pubout"),
            testing::shell_output("openssl x509 -in " + shell_quote(cert_file) + " -noout -pubkey"));

  // Nothing under the data directory names a private key: not the database, its journal,
  // nor the public certificate's folder.
  EXPECT_EQ(testing::command_output("grep -r -l 'PRIVATE KEY' " + shell_quote(dir.path().string())), "");
  EXPECT_EQ(testing::command_output("grep -r -c 'BEGIN CERTIFICATE' " + shell_quote(cert_file)), "1\n");

  // A restarted proxy reads the same key back from the keyring.
  auto again = testing::run_sync(*engine->runtime,
                                 load_root_ca(*new_proxy_server(clone_storage(engine->storage), dir.path() / "proxy"),
                                              engine->runtime->blocking_pool()));
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ((*again)->info.fingerprint_sha256, (*ca)->info.fingerprint_sha256);

  ::system(("secret-tool clear service Corvanite.SecretVault account " + account).c_str());
}

}  // namespace
}  // namespace corvanite
