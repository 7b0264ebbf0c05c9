// Against the desktop's Secret Service (scripts/with-keyring): a saved token lives in the
// keyring, where the keyring's own client finds it, and nowhere on disk.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/engine.h"
#include "core/platform/secret_service_store.h"
#include "core/storage/collections_fs/collection_save.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keyring.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

//! Every file below `root` that contains `needle`.
std::vector<std::string> files_holding(const fs::path& root, const std::string& needle) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && testing::read_file_bytes(entry.path()).find(needle) != std::string::npos) {
      out.push_back(entry.path().string());
    }
  }
  return out;
}

TEST(CollectionKeyring, ASavedBearerTokenLivesOnlyInTheKeyring) {
  auto keyring = std::make_shared<SecretServiceStore>();
  CORVANITE_REQUIRE_TEST_KEYRING(*keyring);
  CORVANITE_REQUIRE_SECRET_TOOL();
  testing::TempDir dir;
  auto engine =
      new_core_engine({.data_dir = dir.path(), .credential_store = keyring, .runtime = {}, .debug_server_port = 0});
  ASSERT_TRUE(engine) << engine.error().message;
  auto collection = create_collection_in_workspace(*engine, "Keyring API", std::nullopt, CollectionFormat::Yaml);
  ASSERT_TRUE(collection) << collection.error().message;

  const std::string token = "Bearer-" + std::to_string(::getpid()) + "-token";
  RequestTabState tab = new_request_tab("tab", "Get Keyring User");
  tab.url = "https://example.test/me";
  tab.auth.type = AuthType::Bearer;
  tab.auth.bearer.token = token;
  auto saved = save_request_in_collection(*engine, collection->id, std::nullopt, tab, std::nullopt);
  ASSERT_TRUE(saved) << saved.error().message;
  const std::string id = saved->requests.at(0).id;
  EXPECT_EQ(saved->requests[0].auth.bearer.token, "$keychain:auth:req:" + id + ":bearer.token");
  const std::string file = testing::read_file_bytes(dir / "collections" / "keyring-api" / "get-keyring-user.yaml");
  EXPECT_NE(file.find("token: $keychain:auth:req:" + id + ":bearer.token"), std::string::npos) << file;

  const std::string account = "auth:req:" + id + ":bearer.token";
  EXPECT_EQ(testing::command_output("secret-tool lookup service Corvanite.SecretVault account " + account), token);
  // The collection folder, the database and its write-ahead log hold no secret value.
  EXPECT_EQ(files_holding(dir.path(), token), std::vector<std::string>{});
  ::system(("secret-tool clear service Corvanite.SecretVault account " + account).c_str());
}

}  // namespace
}  // namespace corvanite
