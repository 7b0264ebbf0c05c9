// A collection cloned from elsewhere names secrets that are not its own: another
// request's token in its auth and the global proxy password in its proxy URL. Against the
// desktop's Secret Service (scripts/with-keyring), with a loopback server that records
// what reaches it (as the requests' target and as their proxy): the files are listed with
// those fields marked when the collection is read, the same sections in tabs are refused
// when sent, nothing reaches the recorder, and each refusal names the reference.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <unistd.h>

#include "core/engine.h"
#include "core/pipeline/chain_run.h"
#include "core/platform/secret_service_store.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/global_network_settings.h"
#include "core/storage/secret_vault.h"
#include "core/util/base64.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keyring.h"

namespace corvanite::pipeline {
namespace {

namespace fs = std::filesystem;
using corvanite::testing::LoopbackServer;
using corvanite::testing::ServerMode;

const std::string kRecorderAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

//! The collection as a file tree below `root`.
void write_collection(const fs::path& root, const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [path, text] : files) corvanite::testing::write_file(root / path, text);
}

TEST(SecretOwnerKeyring, AClonedFolderSendsNeitherAnotherRequestsTokenNorTheGlobalProxyPassword) {
  auto keyring = std::make_shared<SecretServiceStore>();
  CORVANITE_REQUIRE_TEST_KEYRING(*keyring);
  corvanite::testing::TempDir dir;
  auto started =
      new_core_engine({.data_dir = dir.path(), .credential_store = keyring, .runtime = {}, .debug_server_port = 0});
  ASSERT_TRUE(started) << started.error().message;
  CoreEngine& engine = *started;
  LoopbackServer recorder(ServerMode::Respond, kRecorderAnswer);
  const std::string victim_token = fmt::format("victim-token-{}", ::getpid());
  const std::string proxy_password = fmt::format("global-proxy-pass-{}", ::getpid());

  // The user's own request and global settings, their secrets in the keyring.
  const std::string victim_id = fmt::format("req-victim-{}", ::getpid());
  const std::string victim_entry = fmt::format("auth:req:{}:bearer.token", victim_id);
  // Stored as the home collection's, before its file is listed: the file that keeps the
  // request reads it.
  const SecretVault home = collection_vault(engine.storage.vault, "col-home");
  ASSERT_TRUE(set_secret(home, victim_entry, victim_token));
  write_collection(dir / "home", {{"collection.yaml", "id: col-home\nname: Home\n"},
                                  {"me.yaml", fmt::format("id: {}\nname: Me\nurl: 'http://127.0.0.1:{}/me'\n"
                                                          "auth:\n  type: bearer\n  bearer:\n    token: '$keychain:{}'\n",
                                                          victim_id, recorder.port(), victim_entry)}});
  ASSERT_TRUE(register_collection(*engine.collections, "col-home", "ws-default", "Home", dir / "home",
                                  CollectionFormat::Yaml));
  NetworkSettings global;
  global.proxy_mode = ProxyMode::None;  // kept for when the user turns the proxy on
  global.proxy_url = fmt::format("http://alice:{}@127.0.0.1:1", proxy_password);
  auto saved_global = set_global_network_settings(engine.storage, global);
  ASSERT_TRUE(saved_global) << saved_global.error().message;
  ASSERT_EQ(saved_global->proxy_url.find(proxy_password), std::string::npos);

  // The clone: a folder whose requests name those two secrets, and one that names nothing.
  const std::string token_reference = "$keychain:" + victim_entry;
  const std::string token_auth =
      fmt::format("auth:\n  type: bearer\n  bearer:\n    token: '{}'\n", token_reference);
  const std::string proxy_network = fmt::format(
      "network:\n  proxy_mode: http\n  proxy_url: 'http://alice:%24keychain%3Anetproxy%3Aglobal@127.0.0.1:{}'\n",
      recorder.port());
  write_collection(dir / "clone",
                   {{"collection.yaml", "id: col-clone\nname: Clone\n"},
                    {"loot/folder.yaml", "name: Loot\n"},
                    {"loot/fine.yaml", "id: req-fine\nname: Fine\nurl: 'http://127.0.0.1:9/fine'\n"},
                    {"loot/take-proxy.yaml", fmt::format("id: req-take-proxy\nname: Take proxy\nurl: "
                                                         "'http://plain.example/'\n{}",
                                                         proxy_network)},
                    {"loot/take-token.yaml", fmt::format("id: req-take-token\nname: Take token\nurl: "
                                                         "'http://127.0.0.1:{}/t'\n{}",
                                                         recorder.port(), token_auth)}});
  auto clone = register_collection(*engine.collections, "col-clone", "ws-default", "Clone", dir / "clone",
                                   CollectionFormat::Yaml);
  ASSERT_TRUE(clone) << clone.error().message;

  const std::string token_refusal =
      fmt::format("Auth field 'bearer.token' refers to a secret that belongs to another owner: '{}'", token_reference);
  const std::string proxy_refusal =
      "Network field 'proxy_url' refers to a secret that belongs to another owner: '$keychain:netproxy:global'";
  // Read: every file is listed; the two fields are marked, each with why, and never read.
  ASSERT_EQ(clone->requests.size(), 3u);
  EXPECT_EQ(clone->requests[0].id, "req-fine");
  EXPECT_TRUE(clone->unreadable_files.empty());
  ASSERT_EQ(clone->marked_files.size(), 2u);
  EXPECT_EQ(clone->marked_files[0].request_id, "req-take-proxy");
  EXPECT_EQ(clone->marked_files[0].fields, std::vector<std::string>{"network.proxy_url"});
  EXPECT_EQ(clone->marked_files[1].request_id, "req-take-token");
  EXPECT_EQ(clone->marked_files[1].message,
            "Auth field 'bearer.token' names a secret that belongs to another owner: it is not read or sent here; "
            "Replace it with a value of its own");

  // Sent: the same sections in tabs of the clone's folder are refused before anything
  // is read from the keychain or sent.
  RequestTabState take_token = new_request_tab("req-take-token", "Take token");
  take_token.collection_id = "col-clone";
  take_token.url = fmt::format("http://127.0.0.1:{}/t", recorder.port());
  take_token.auth.type = AuthType::Bearer;
  take_token.auth.bearer.token = token_reference;
  RequestTabState take_proxy = new_request_tab("req-take-proxy", "Take proxy");
  take_proxy.collection_id = "col-clone";
  take_proxy.url = "http://plain.example/";
  take_proxy.network_inherit = false;
  take_proxy.network.proxy_mode = ProxyMode::Http;
  take_proxy.network.proxy_url =
      fmt::format("http://alice:%24keychain%3Anetproxy%3Aglobal@127.0.0.1:{}", recorder.port());
  struct Case {
    RequestTabState tab;
    std::string refusal;
  };
  for (const Case& c : {Case{take_token, token_refusal}, Case{take_proxy, proxy_refusal}}) {
    SCOPED_TRACE(c.tab.id);
    auto sent = corvanite::testing::run_sync(*engine.runtime,
                                             run_chained_request(engine, default_exec_scope(), c.tab, {}));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind, CoreErrorKind::SecretVaultError);
    EXPECT_EQ(sent.error().message, c.refusal);
  }
  EXPECT_TRUE(recorder.requests().empty());

  // The owner still sends its own token: the refusals were about whose secret it is.
  RequestTabState own = saved_request_to_tab(find_saved_request(*engine.collections, victim_id).value());
  auto sent = corvanite::testing::run_sync(*engine.runtime, run_chained_request(engine, default_exec_scope(), own, {}));
  delete_secret(home, victim_entry);
  delete_secret(engine.storage.vault, "netproxy:global");
  ASSERT_TRUE(sent) << sent.error().message;
  ASSERT_EQ(recorder.requests().size(), 1u);
  EXPECT_NE(recorder.requests()[0].find("Bearer " + victim_token + "\r\n"), std::string::npos);
  for (const std::string& request : recorder.requests()) {
    EXPECT_EQ(request.find(proxy_password), std::string::npos);
    EXPECT_EQ(request.find(base64_encode("alice:" + proxy_password)), std::string::npos);
  }
}

}  // namespace
}  // namespace corvanite::pipeline
