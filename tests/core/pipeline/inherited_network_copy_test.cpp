// A request or a sub-folder switched from inheriting its network settings to custom ones
// starts from a copy of its folder's settings, keychain references included. Saved, the copy
// gets keychain entries of its own with the folder's values and sends through the folder's
// proxy with the folder's password, while the folder keeps its entries. Against the desktop's
// Secret Service (scripts/with-keyring), with a loopback server as the proxy.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <unistd.h>

#include <set>

#include "core/engine.h"
#include "core/pipeline/chain_run.h"
#include "core/platform/secret_service_store.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_store.h"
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

const std::string kProxyAnswerText = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

std::string keychain_entry_of(std::string_view reference) { return std::string(reference.substr(kKeychainPrefix.size())); }

TEST(InheritedNetworkCopyKeyring, ACustomCopyOfAFoldersSettingsSavesWithEntriesOfItsOwn) {
  auto keyring = std::make_shared<SecretServiceStore>();
  CORVANITE_REQUIRE_TEST_KEYRING(*keyring);
  corvanite::testing::TempDir dir;
  auto started =
      new_core_engine({.data_dir = dir.path(), .credential_store = keyring, .runtime = {}, .debug_server_port = 0});
  ASSERT_TRUE(started) << started.error().message;
  CoreEngine& engine = *started;
  const SecretVault& vault = engine.storage.vault;
  LoopbackServer proxy(ServerMode::Respond, kProxyAnswerText);

  // Collection ids and secret values of this run alone: the test keyring outlives the test.
  const std::string col = fmt::format("col-authc-{}", ::getpid());
  const std::string folder_passphrase = fmt::format("folder-passphrase-{}", ::getpid());
  const std::string folder_proxy_password = fmt::format("folder-proxy-{}", ::getpid());
  const std::string sibling_passphrase = fmt::format("sibling-passphrase-{}", ::getpid());
  const std::string target = "http://127.0.0.1:9/list";
  std::vector<std::pair<std::string, std::string>> files = {
      {"collection.yaml", fmt::format("id: {}\nname: AuthC\n", col)},
      {"f1/folder.yaml", "name: F1\n"},
      {"f2/folder.yaml", "name: F2\n"}};
  for (int row = 0; row < 7; ++row) {
    files.push_back({fmt::format("f1/r{}.yaml", row), fmt::format("id: req-r{}\nname: R{}\nurl: '{}'\n", row, row, target)});
    files.push_back({fmt::format("f1/sub{}/folder.yaml", row), fmt::format("name: Sub{}\n", row)});
    files.push_back({fmt::format("f1/sub{}/s.yaml", row), fmt::format("id: req-s{}\nname: S{}\nurl: '{}'\n", row, row, target)});
  }
  for (const auto& [path, text] : files) corvanite::testing::write_file(dir / "authc" / path, text);
  ASSERT_TRUE(register_collection(*engine.collections, col, "ws-default", "AuthC", dir / "authc",
                                  CollectionFormat::Yaml));

  // The folder's settings, as its settings view saves them, and a sibling folder's.
  NetworkSettings f1;
  f1.client_cert_passphrase = folder_passphrase;
  f1.proxy_mode = ProxyMode::Http;
  f1.proxy_url = fmt::format("http://alice:{}@127.0.0.1:{}", folder_proxy_password, proxy.port());
  ASSERT_TRUE(set_folder_network(engine.storage, *engine.collections, col, "f1", f1));
  NetworkSettings f2;
  f2.client_cert_passphrase = sibling_passphrase;
  auto listed = set_folder_network(engine.storage, *engine.collections, col, "f2", f2);
  ASSERT_TRUE(listed) << listed.error().message;
  const CollectionSummary before = *find_collection(*engine.collections, col);
  const NetworkSettings stored_f1 = folder_at(before, "f1").network.value();
  const std::string sibling_reference = folder_at(before, "f2").network.value().client_cert_passphrase;
  ASSERT_TRUE(is_secret_reference(stored_f1.client_cert_passphrase));
  ASSERT_TRUE(proxy_url_password_reference(stored_f1.proxy_url));
  std::set<std::string> entries = {keychain_entry_of(stored_f1.client_cert_passphrase),
                                   *proxy_url_password_reference(stored_f1.proxy_url),
                                   keychain_entry_of(sibling_reference)};

  enum class Scope { Request, Folder };
  struct Case {
    std::string name;
    Scope scope;
    std::optional<std::string> passphrase;  //!< in place of the copied one
    std::optional<std::string> proxy_url;   //!< in place of the copied one
    std::string refusal;                    //!< empty: the save succeeds
    std::string sent_passphrase;            //!< the value behind the saved passphrase
  };
  const std::string passphrase_refusal = fmt::format(
      "Network field 'client_cert_passphrase' refers to a secret that belongs to another owner: '{}'",
      sibling_reference);
  const std::string proxy_refusal =
      fmt::format("Network field 'proxy_url' refers to a secret that belongs to another owner: '$keychain:{}'",
                  *proxy_url_password_reference(stored_f1.proxy_url));
  const std::string elsewhere = fmt::format("http://alice:%24keychain%3A{}@127.0.0.1:1",
                                            *proxy_url_password_reference(stored_f1.proxy_url));
  const std::vector<Case> cases = {
      {"request copy", Scope::Request, {}, {}, "", folder_passphrase},
      {"folder copy", Scope::Folder, {}, {}, "", folder_passphrase},
      {"request with the passphrase replaced", Scope::Request, "typed-passphrase", {}, "", "typed-passphrase"},
      {"folder with the passphrase replaced", Scope::Folder, "typed-passphrase", {}, "", "typed-passphrase"},
      {"request naming a sibling folder's passphrase", Scope::Request, sibling_reference, {}, passphrase_refusal, ""},
      {"folder naming a sibling folder's passphrase", Scope::Folder, sibling_reference, {}, passphrase_refusal, ""},
      {"request sending the folder's password elsewhere", Scope::Request, {}, elsewhere, proxy_refusal, ""},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = row++;
    // Switched to custom: a copy of the inherited settings with a new timeout.
    NetworkSettings copy = stored_f1;
    copy.timeout_ms = 4321;
    if (c.passphrase) copy.client_cert_passphrase = *c.passphrase;
    if (c.proxy_url) copy.proxy_url = *c.proxy_url;
    const std::string request_id = fmt::format("{}{}", c.scope == Scope::Request ? "req-r" : "req-s", n);
    const std::string sub = fmt::format("f1/sub{}", n);
    Status saved;
    if (c.scope == Scope::Request) {
      RequestTabState tab = saved_request_to_tab(find_saved_request(*engine.collections, request_id).value());
      tab.network = copy;
      tab.network_inherit = false;
      auto written = save_request_in_collection(engine.storage, *engine.collections, col, request_id, tab, "f1");
      if (!written) saved = std::unexpected(written.error());
    } else {
      auto written = set_folder_network(engine.storage, *engine.collections, col, sub, copy);
      if (!written) saved = std::unexpected(written.error());
    }
    if (!c.refusal.empty()) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().kind, CoreErrorKind::SecretVaultError);
      EXPECT_EQ(saved.error().message, c.refusal);
      continue;
    }
    ASSERT_TRUE(saved) << saved.error().message;

    // The owner's own entries, with the values it is to send.
    const CollectionSummary now = *find_collection(*engine.collections, col);
    const SavedRequestItem request = *find_saved_request(*engine.collections, request_id);
    const NetworkSettings own = c.scope == Scope::Request ? request.network : folder_at(now, sub).network.value();
    EXPECT_EQ(own.timeout_ms, 4321u);
    ASSERT_TRUE(is_secret_reference(own.client_cert_passphrase));
    ASSERT_TRUE(proxy_url_password_reference(own.proxy_url));
    EXPECT_NE(own.client_cert_passphrase, stored_f1.client_cert_passphrase);
    EXPECT_NE(own.proxy_url, stored_f1.proxy_url);
    entries.insert(keychain_entry_of(own.client_cert_passphrase));
    entries.insert(*proxy_url_password_reference(own.proxy_url));
    EXPECT_EQ(get_secret(vault, keychain_entry_of(own.client_cert_passphrase)).value_or(""), c.sent_passphrase);
    EXPECT_TRUE(now.marked_files.empty());

    // Sent (the request itself, or the sub-folder's request that inherits): through the
    // folder's proxy with the folder's password.
    const std::size_t seen = proxy.requests().size();
    RequestTabState tab = saved_request_to_tab(request);
    if (c.scope == Scope::Folder) {
      ASSERT_TRUE(tab.network_inherit);
    }
    auto sent = corvanite::testing::run_sync(*engine.runtime, run_chained_request(engine, default_exec_scope(), tab, {}));
    ASSERT_TRUE(sent) << sent.error().message;
    ASSERT_EQ(proxy.requests().size(), seen + 1);
    EXPECT_NE(proxy.requests().back().find("proxy-authorization: Basic " +
                                           base64_encode("alice:" + folder_proxy_password) + "\r\n"),
              std::string::npos)
        << proxy.requests().back();
  }

  // The folder's settings and entries are as they were.
  const CollectionSummary after = *find_collection(*engine.collections, col);
  EXPECT_EQ(folder_at(after, "f1").network, stored_f1);
  EXPECT_EQ(get_secret(vault, keychain_entry_of(stored_f1.client_cert_passphrase)).value_or(""), folder_passphrase);
  EXPECT_EQ(get_secret(vault, *proxy_url_password_reference(stored_f1.proxy_url)).value_or(""), folder_proxy_password);
  for (const std::string& id : entries) delete_secret(vault, id);
}

}  // namespace
}  // namespace corvanite::pipeline
