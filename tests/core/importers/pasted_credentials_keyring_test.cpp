// Against the desktop's Secret Service (scripts/with-keyring): a pasted URL with a user
// name and password keeps neither in its URL; saved, its collection file holds a keychain
// reference and no password, and Send of the saved request carries the Basic header that
// real curl sends for the same command.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/engine.h"
#include "core/importers/paste/paste_dispatch.h"
#include "core/platform/secret_service_store.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/global_network_settings.h"
#include "tests/core/importers/capture_fixture.h"
#include "tests/support/poll_until.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keyring.h"

namespace corvanite::importers {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using corvanite::testing::find_program;

//! Every file below `root` that contains `needle`.
std::vector<std::string> files_holding_text(const fs::path& root, const std::string& needle) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && test::slurp(entry.path()).find(needle) != std::string::npos) {
      out.push_back(entry.path().string());
    }
  }
  return out;
}

//! The Authorization values of the requests captured in the file so far, from `from` on.
std::vector<std::string> captured_authorizations(const fs::path& captured, std::size_t from) {
  std::vector<std::string> out;
  std::ifstream in(captured);
  std::size_t index = 0;
  for (std::string line; std::getline(in, line); ++index) {
    if (index < from) continue;
    std::string value;
    // The parsed line outlives the loop over its headers.
    const Json parsed = Json::parse(line);
    for (const auto& pair : parsed["headers"]) {
      if (pair[0] == "Authorization" || pair[0] == "authorization") value = pair[1];
    }
    out.push_back(value);
  }
  return out;
}

TEST(PastedCredentialsKeyring, UrlPasswordGoesToTheKeyringAndSendMatchesCurl) {
  auto keyring = std::make_shared<SecretServiceStore>();
  CORVANITE_REQUIRE_TEST_KEYRING(*keyring);
  CORVANITE_REQUIRE_SECRET_TOOL();
  if (find_program("curl").empty() || find_program("python3").empty()) GTEST_SKIP() << "curl or python3 is missing";
  corvanite::testing::TempDir dir;
  const fs::path captured = dir / "captured.jsonl";
  std::ofstream(dir / "capture.py") << test::kCapturePeer;
  corvanite::testing::PeerProcess peer(
      {find_program("python3"), (dir / "capture.py").string(), (dir / "port").string(), captured.string()},
      (dir / "capture.log").string());
  const std::uint16_t port = corvanite::testing::wait_for_port_file(dir / "port");
  ASSERT_NE(port, 0) << "the capture peer did not start";

  // A password that has to be percent-encoded in a URL, and is unique to this run.
  const std::string password = fmt::format("pw-{}-\xC3\xA9@:/", ::getpid());
  const std::string encoded = fmt::format("pw-{}-%C3%A9%40%3A%2F", ::getpid());
  const std::string command = fmt::format("curl 'http://ann:{}@x.test:{}/me'", encoded, port);
  ASSERT_TRUE(corvanite::testing::run_shell(fmt::format(
      "/usr/bin/curl -s -o /dev/null --connect-to x.test:{0}:127.0.0.1:{0} {1} > /dev/null 2>&1", port,
      command.substr(5))));
  const std::vector<std::string> from_curl = captured_authorizations(captured, 0);
  ASSERT_EQ(from_curl.size(), 1u);

  const auto answer = tokenize_pasted_command(command);
  ASSERT_TRUE(answer && *answer) << (answer ? "no result" : answer.error().message);
  const RequestTabState& pasted = (*answer)->request;
  EXPECT_EQ(pasted.url, fmt::format("http://x.test:{}/me", port));
  EXPECT_EQ(pasted.auth.type, AuthType::Basic);
  EXPECT_EQ(pasted.auth.basic.username, "ann");
  EXPECT_EQ(pasted.auth.basic.password, password);
  EXPECT_EQ((*answer)->warnings, std::vector<std::string>{});

  auto engine =
      new_core_engine({.data_dir = dir.path(), .credential_store = keyring, .runtime = {}, .debug_server_port = 0});
  ASSERT_TRUE(engine) << engine.error().message;
  NetworkSettings network;
  network.resolve_overrides.push_back(DnsOverride{"dns-peer", "x.test", 0, "127.0.0.1", true});
  ASSERT_TRUE(set_global_network_settings(engine->storage, network));
  auto collection = create_collection_in_workspace(engine->storage, *engine->collections, engine->data_dir,
                                                   "Pasted Credentials", std::nullopt, CollectionFormat::Yaml);
  ASSERT_TRUE(collection) << collection.error().message;
  auto saved = save_request_in_collection(engine->storage, *engine->collections, collection->id, std::nullopt, pasted,
                                          std::nullopt);
  ASSERT_TRUE(saved) << saved.error().message;
  ASSERT_EQ(saved->requests.size(), 1u);
  const std::string id = saved->requests[0].id;
  const std::string reference = "$keychain:auth:req:" + id + ":basic.password";
  EXPECT_EQ(saved->requests[0].auth.basic.password, reference);
  const std::string file = test::slurp(saved->requests[0].file_path);
  EXPECT_NE(file.find(reference), std::string::npos) << file;
  EXPECT_EQ(file.find("pw-"), std::string::npos) << file;
  // Neither the collection folder nor the database holds the password, decoded or not.
  EXPECT_EQ(files_holding_text(dir.path(), password), std::vector<std::string>{});
  EXPECT_EQ(files_holding_text(dir.path(), encoded), std::vector<std::string>{});
  const std::string account = "auth:req:" + id + ":basic.password";
  EXPECT_EQ(corvanite::testing::command_output("secret-tool lookup service Corvanite.SecretVault account '" +
                                               account + "'"),
            password);

  auto sent = corvanite::testing::run_sync(
      *engine->runtime,
      run_chained_request(*engine, default_exec_scope(), saved_request_to_tab(saved->requests[0]), {}));
  EXPECT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(captured_authorizations(captured, 1), from_curl);
  ::system(("secret-tool clear service Corvanite.SecretVault account '" + account + "'").c_str());
}

}  // namespace
}  // namespace corvanite::importers
