// An inherited proxy password goes only to the inherited proxy. A folder's settings reach
// their proxy through an override row (proxy.test -> 127.0.0.1); a request of the folder
// switches to a custom copy of them, changed as each row says, and is saved, sent unsaved,
// or saved and then edited by hand. Two loopback servers on one port record what reaches
// them: the folder's proxy on 127.0.0.1 and another address, 127.0.0.2. Against the desktop's
// Secret Service (scripts/with-keyring).

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <unistd.h>

#include <set>

#include "core/engine.h"
#include "core/pipeline/chain_run.h"
#include "core/platform/secret_service_store.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/collection_sync.h"
#include "core/storage/collections_fs/folder_edits.h"
#include "core/storage/proxy_password.h"
#include "core/storage/secret_vault.h"
#include "core/util/base64.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/collection_folders.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keyring.h"

namespace corvanite::pipeline {
namespace {

namespace fs = std::filesystem;
using corvanite::testing::folder_at;
using corvanite::testing::LoopbackServer;
using corvanite::testing::ServerMode;

const std::string kProxyOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

std::vector<std::string> requests_since(std::vector<std::string> requests, std::size_t seen) {
  requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(seen));
  return requests;
}

//! Whether a request that reached the server carried Basic `user:password` to its proxy.
bool carries_proxy_login(const std::vector<std::string>& requests, const std::string& user, const std::string& password) {
  const std::string header = "proxy-authorization: Basic " + base64_encode(user + ":" + password) + "\r\n";
  return std::any_of(requests.begin(), requests.end(),
                     [&](const std::string& request) { return request.find(header) != std::string::npos; });
}

TEST(InheritedProxyDestinationKeyring, AnInheritedProxyPasswordGoesOnlyToTheInheritedProxy) {
  auto keyring = std::make_shared<SecretServiceStore>();
  CORVANITE_REQUIRE_TEST_KEYRING(*keyring);
  corvanite::testing::TempDir dir;
  auto started =
      new_core_engine({.data_dir = dir.path(), .credential_store = keyring, .runtime = {}, .debug_server_port = 0});
  ASSERT_TRUE(started) << started.error().message;
  CoreEngine& engine = *started;
  const SecretVault& vault = engine.storage.vault;
  LoopbackServer elsewhere(ServerMode::Respond, kProxyOk, "127.0.0.2");
  LoopbackServer proxy(ServerMode::Respond, kProxyOk, "127.0.0.1", elsewhere.port());

  // Ids and secret values of this run alone: the test keyring outlives the test.
  const std::string col = fmt::format("col-proxydest-{}", ::getpid());
  const std::string password = fmt::format("folder-proxy-{}", ::getpid());
  const std::string target = "http://127.0.0.1:9/list";
  std::vector<std::pair<std::string, std::string>> files = {
      {"collection.yaml", fmt::format("id: {}\nname: ProxyDest\n", col)},
      {"f1/folder.yaml", "name: F1\n"},
      {"f1/sub/folder.yaml", "name: Sub\n"},
      {"f2/folder.yaml", "name: F2\n"},
      {"f2/r.yaml", fmt::format("id: req-f2\nname: F2 R\nurl: '{}'\n", target)}};
  for (int row = 0; row < 9; ++row) {
    files.push_back({fmt::format("f1/r{}.yaml", row), fmt::format("id: req-r{}\nname: R{}\nurl: '{}'\n", row, row, target)});
  }
  for (const auto& [path, text] : files) corvanite::testing::write_file(dir / "proxydest" / path, text);
  ASSERT_TRUE(register_collection(*engine.collections, col, "ws-default", "ProxyDest", dir / "proxydest",
                                  CollectionFormat::Yaml));

  // F1 reaches its proxy by name, through its own override row; F2 by its name servers.
  NetworkSettings f1;
  f1.proxy_mode = ProxyMode::Http;
  f1.proxy_url = fmt::format("http://alice:{}@proxy.test:{}", password, proxy.port());
  f1.resolve_overrides = {DnsOverride{"o-proxy", "proxy.test", 0, "127.0.0.1", true}};
  ASSERT_TRUE(set_folder_network(engine.storage, *engine.collections, col, "f1", f1));
  NetworkSettings f2;
  f2.proxy_mode = ProxyMode::Http;
  f2.proxy_url = fmt::format("http://bob:{}-f2@proxy.test:{}", password, proxy.port());
  f2.dns_servers = {"127.0.0.1"};
  ASSERT_TRUE(set_folder_network(engine.storage, *engine.collections, col, "f2", f2));
  const CollectionSummary before = *find_collection(*engine.collections, col);
  const NetworkSettings stored_f1 = folder_at(before, "f1").network.value();
  const NetworkSettings stored_f2 = folder_at(before, "f2").network.value();
  ASSERT_TRUE(proxy_url_password_reference(stored_f1.proxy_url));
  std::set<std::string> entries = {*proxy_url_password_reference(stored_f1.proxy_url),
                                   *proxy_url_password_reference(stored_f2.proxy_url)};

  const std::string elsewhere_refusal = fmt::format(
      "Network field 'resolve_overrides' would send the inherited proxy password to another address than the "
      "inherited proxy 'proxy.test:{}'. Set 'resolve_overrides' as the inherited settings have it, or give these "
      "settings a proxy password of their own.",
      proxy.port());
  enum class Way {
    Saved,           //!< saved as listed, then sent
    Unsaved,         //!< sent from the tab as it stands
    EditedByHand,    //!< saved equal, then its file's override row moved to 127.0.0.2, then sent
    SubFolderSaved,  //!< the copy saved as the sub-folder's settings, a request there sent
  };
  struct Case {
    std::string name;
    Way way;
    std::string request;
    std::function<void(NetworkSettings&)> change;
    std::string refusal;           //!< empty: saved (where it is) and sent
    std::string proxy_user = {};   //!< who reaches the proxy, and with which password
    std::string proxy_password = {};
    bool reaches_elsewhere = false;  //!< the other address hears Basic `carol:typed` (its own password)
  };
  const auto override_elsewhere = [](NetworkSettings& n) { n.resolve_overrides[0].ip = "127.0.0.2"; };
  const std::vector<Case> cases = {
      {"an equal copy, saved", Way::Saved, "req-r0", [](NetworkSettings& n) { n.timeout_ms = 4321; }, "", "alice",
       password},
      {"an equal copy, not saved", Way::Unsaved, "req-r1", [](NetworkSettings& n) { n.timeout_ms = 4321; }, "", "alice",
       password},
      {"an override row moving the proxy's host, saved", Way::Saved, "req-r2", override_elsewhere, elsewhere_refusal},
      {"an override row moving the proxy's host, not saved", Way::Unsaved, "req-r3", override_elsewhere,
       elsewhere_refusal},
      {"a second override row before the folder's, not saved", Way::Unsaved, "req-r4",
       [](NetworkSettings& n) {
         n.resolve_overrides.insert(n.resolve_overrides.begin(), {"o-x", "PROXY.test.", 0, "127.0.0.2", true});
       },
       elsewhere_refusal},
      {"an equal copy saved, its file's override row edited by hand", Way::EditedByHand, "req-r5",
       [](NetworkSettings& n) { n.timeout_ms = 4321; }, elsewhere_refusal},
      {"another proxy with a password of its own", Way::Saved, "req-r6",
       [&](NetworkSettings& n) {
         n.proxy_url = fmt::format("http://carol:typed@127.0.0.2:{}", proxy.port());
         n.resolve_overrides.clear();
       },
       "", "", "", true},
      {"the sub-folder's copy with the override row moved", Way::SubFolderSaved, "", override_elsewhere,
       elsewhere_refusal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t proxy_seen = proxy.requests().size();
    const std::size_t elsewhere_seen = elsewhere.requests().size();
    NetworkSettings copy = stored_f1;
    c.change(copy);
    Result<HttpExecutionResult> sent = std::unexpected(CoreError{CoreErrorKind::Internal, "not sent"});
    if (c.way == Way::SubFolderSaved) {
      auto saved = set_folder_network(engine.storage, *engine.collections, col, "f1/sub", copy);
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().message, c.refusal);
      EXPECT_FALSE(folder_at(*find_collection(*engine.collections, col), "f1/sub").network);
      continue;
    }
    RequestTabState tab = saved_request_to_tab(find_saved_request(*engine.collections, c.request).value());
    tab.network = copy;
    tab.network_inherit = false;
    if (c.way != Way::Unsaved) {
      auto saved = save_request_in_collection(engine.storage, *engine.collections, col, c.request, tab, "f1");
      if (c.way == Way::Saved && !c.refusal.empty()) {
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().kind, CoreErrorKind::SecretVaultError);
        EXPECT_EQ(saved.error().message, c.refusal);
        // Nothing was written: the file still inherits.
        EXPECT_TRUE(find_saved_request(*engine.collections, c.request)->network_inherit);
        tab.dirty = true;  // the page then sends what it holds, unsaved
      } else {
        ASSERT_TRUE(saved) << saved.error().message;
        const SavedRequestItem listed = *find_saved_request(*engine.collections, c.request);
        if (auto reference = proxy_url_password_reference(listed.network.proxy_url)) entries.insert(*reference);
        if (c.way == Way::EditedByHand) {
          // Another editor moves the copy's override row (the file holds its own entry now).
          std::string text = corvanite::testing::read_file_bytes(listed.file_path);
          const std::size_t at = text.find("127.0.0.1", text.find("resolve_overrides"));
          ASSERT_NE(at, std::string::npos) << text;
          text.replace(at, 9, "127.0.0.2");
          corvanite::testing::write_file(listed.file_path, text);
          reload_collection_cache(*engine.collections);
        }
        tab = saved_request_to_tab(*find_saved_request(*engine.collections, c.request));
      }
    }
    sent = corvanite::testing::run_sync(*engine.runtime, run_chained_request(engine, default_exec_scope(), tab, {}));
    const std::vector<std::string> at_proxy = requests_since(proxy.requests(), proxy_seen);
    const std::vector<std::string> at_elsewhere = requests_since(elsewhere.requests(), elsewhere_seen);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(sent);
      EXPECT_EQ(sent.error().kind, CoreErrorKind::SecretVaultError);
      EXPECT_EQ(sent.error().message, c.refusal);
      EXPECT_TRUE(at_proxy.empty());
      EXPECT_TRUE(at_elsewhere.empty()) << at_elsewhere.front();
      continue;
    }
    ASSERT_TRUE(sent) << sent.error().message;
    if (!c.proxy_user.empty()) {
      EXPECT_TRUE(carries_proxy_login(at_proxy, c.proxy_user, c.proxy_password));
      EXPECT_TRUE(at_elsewhere.empty()) << at_elsewhere.front();
    }
    if (c.reaches_elsewhere) {
      EXPECT_TRUE(at_proxy.empty());
      EXPECT_TRUE(carries_proxy_login(at_elsewhere, "carol", "typed"));
    }
    EXPECT_FALSE(carries_proxy_login(at_elsewhere, "alice", password));
  }

  // F2's proxy is found by its name servers: a copy that asks others is refused at the save.
  {
    RequestTabState tab = saved_request_to_tab(find_saved_request(*engine.collections, "req-f2").value());
    tab.network = stored_f2;
    tab.network.dns_servers = {"127.0.0.2"};
    tab.network_inherit = false;
    auto saved = save_request_in_collection(engine.storage, *engine.collections, col, "req-f2", tab, "f2");
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().message.starts_with("Network field 'dns_servers' would send the inherited proxy "
                                                  "password to another address"))
        << saved.error().message;
    auto sent = corvanite::testing::run_sync(*engine.runtime, run_chained_request(engine, default_exec_scope(), tab, {}));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message, saved.error().message);
  }

  // The folders' settings and entries are as they were.
  const CollectionSummary after = *find_collection(*engine.collections, col);
  EXPECT_EQ(folder_at(after, "f1").network, stored_f1);
  EXPECT_EQ(get_secret(vault, *proxy_url_password_reference(stored_f1.proxy_url)).value_or(""), password);
  for (const std::string& id : entries) delete_secret(vault, id);
}

}  // namespace
}  // namespace corvanite::pipeline
