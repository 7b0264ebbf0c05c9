// Against the desktop's Secret Service (scripts/with-keyring): an imported native document
// with nested folders, authentication at every level and secrets previews with its counts
// and commits into a YAML and a TOML collection that read back equal to what was
// exported, the files holding `$keychain:` references whose values the keyring holds.

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/platform/secret_service_store.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/proxy_password.h"
#include "core/storage/secret_vault.h"
#include "core/transfer/import_commit.h"
#include "core/transfer/import_preview.h"
#include "tests/core/transfer/import_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keyring.h"

namespace corvanite::transfer {
namespace {

namespace fs = std::filesystem;
using namespace testing;

std::string resolved(const SecretVault& vault, const std::string& value) {
  if (!is_secret_reference(value)) return value;
  return get_secret(vault, value.substr(kKeychainPrefix.size())).value_or("<missing>");
}

void resolve_network(const SecretVault& vault, NetworkSettings& network) {
  network.client_cert_passphrase = resolved(vault, network.client_cert_passphrase);
  network.proxy_url = resolve_proxy_password(vault, network.proxy_url).value_or("<missing>");
}

//! The collection as the store read it, as a transfer tree with every secret resolved.
Folder tree_of(const CoreEngine& engine, const CollectionSummary& summary) {
  const SecretVault& vault = engine.storage.vault;
  Folder root;
  root.name = summary.name;
  root.auth = summary.auth;
  if (root.auth) {
    EXPECT_TRUE(resolve_auth_secrets(vault, *root.auth, SecretOwner::collection(summary.id)));
  }
  root.network = summary.network;
  if (root.network) resolve_network(vault, *root.network);
  std::map<std::string, Folder*> by_path{{"", &root}};
  auto folders = summary.folders;
  std::ranges::sort(folders, {}, &CollectionFolder::relative_path);
  for (const auto& f : folders) {
    const auto slash = f.relative_path.rfind('/');
    Folder* parent = by_path.at(slash == std::string::npos ? "" : f.relative_path.substr(0, slash));
    Folder child;
    child.name = f.name;
    child.auth = f.auth;
    if (child.auth) {
      EXPECT_TRUE(resolve_auth_secrets(vault, *child.auth, SecretOwner::folder(summary.id, f.relative_path)));
    }
    child.network = f.network;
    if (child.network) resolve_network(vault, *child.network);
    parent->folders.push_back(std::move(child));
    by_path[f.relative_path] = &parent->folders.back();
  }
  auto requests = summary.requests;
  std::ranges::sort(requests, {}, &SavedRequestItem::file_name);
  for (const auto& r : requests) {
    RequestTabState tab = saved_request_to_tab(r);
    EXPECT_TRUE(resolve_auth_secrets(vault, tab.auth, SecretOwner::request(summary.id, r.id)));
    resolve_network(vault, tab.network);
    tab.id.clear();
    tab.collection_id.reset();
    by_path.at(r.folder_path.value_or(""))->requests.push_back(std::move(tab));
  }
  return root;
}

//! What the import is expected to keep: request ids are new, `inherit` folders have no auth.
Folder expected_tree(Folder folder) {
  if (folder.auth && folder.auth->type == AuthType::Inherit) folder.auth.reset();
  for (auto& r : folder.requests) r.id.clear();
  for (auto& f : folder.folders) f = expected_tree(std::move(f));
  return folder;
}

//! The keyring entries of the collection's owners, removed.
void forget_secrets(const SecretVault& vault, const CollectionSummary& summary) {
  std::vector<SecretOwner> owners{SecretOwner::collection(summary.id)};
  for (const auto& f : summary.folders) owners.push_back(SecretOwner::folder(summary.id, f.relative_path));
  for (const auto& r : summary.requests) owners.push_back(SecretOwner::request(summary.id, r.id));
  for (const auto& owner : owners) {
    delete_auth_secrets(vault, owner);
    delete_network_secrets(vault, owner);
  }
}

std::vector<std::string> files_holding(const fs::path& root, const std::string& needle) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() &&
        ::corvanite::testing::read_file_bytes(entry.path()).find(needle) != std::string::npos) {
      out.push_back(entry.path().string());
    }
  }
  return out;
}

TEST(ImportKeyring, NativeDocumentRoundTripsThroughYamlAndTomlCollections) {
  auto keyring = std::make_shared<SecretServiceStore>();
  CORVANITE_REQUIRE_TEST_KEYRING(*keyring);
  ::corvanite::testing::TempDir dir;
  auto engine =
      new_core_engine({.data_dir = dir.path(), .credential_store = keyring, .runtime = {}, .debug_server_port = 0});
  ASSERT_TRUE(engine) << engine.error().message;
  const std::string tag = "t" + std::to_string(::getpid());
  const Collection source = nested_collection("Keyring Import " + tag, tag);
  const std::string path = write_file(dir / "export.json", native_text({source})).string();

  const ImportPreview preview = build_import_preview({path});
  ASSERT_EQ(preview.collections.size(), 1u) << preview.sources.at(0).error.value_or("");
  EXPECT_EQ(preview.collections[0], (ImportCollectionInfo{source.name, 2, 6, 3, true}));

  for (const auto format : {CollectionFormat::Yaml, CollectionFormat::Toml}) {
    SCOPED_TRACE(reader::name_of(format));
    const auto result = commit_import(*engine, {{path}, {0}, {}, format, false});
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_EQ(result->collection_ids.size(), 1u);
    EXPECT_EQ(result->requests, 6u);
    const auto summary = find_collection(*engine->collections, result->collection_ids[0]);
    ASSERT_TRUE(summary) << summary.error().message;
    EXPECT_EQ(summary->format, format);
    EXPECT_EQ(summary->requests.size(), 6u);
    EXPECT_EQ(summary->auth->bearer.token,
              "$keychain:auth:collection:" + summary->id + ":bearer.token");
    Folder expected = expected_tree(source.root);
    expected.name = summary->name;
    EXPECT_EQ(tree_of(*engine, *summary), expected);

    // The keyring's own client finds the root token; no file holds a secret value.
    const std::string account = "auth:collection:" + summary->id + ":bearer.token";
    if (::corvanite::testing::secret_tool_installed()) {
      EXPECT_EQ(::corvanite::testing::command_output(
                    "secret-tool lookup service Corvanite.SecretVault account '" + account + "'"),
                "root-token-" + tag);
    }
    for (const std::string secret : {"root-token-", "root-proxy-", "req-token-", "req-password-", "req-pfx-",
                                     "req-proxy-", "folder-password-", "folder-pfx-"}) {
      EXPECT_EQ(files_holding(summary->directory_path, secret + tag), std::vector<std::string>{}) << secret;
    }
    forget_secrets(engine->storage.vault, *summary);
  }
}

}  // namespace
}  // namespace corvanite::transfer
