// Creating collections and saving tabs into them, on a real engine (temporary data
// folder, in-memory keychain).

#include "core/storage/collections_fs/collection_save.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>

#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/secret_vault.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/core/storage/database_holder.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::read_file_bytes;
using testing::write_file;

class CollectionSave : public testing::EngineFixture {
 protected:
  CollectionSummary create(std::string_view name, std::optional<std::string> dir = std::nullopt,
                           CollectionFormat format = CollectionFormat::Yaml) {
    auto r = create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, name, dir, format);
    EXPECT_TRUE(r) << r.error().message;
    return r.value_or(CollectionSummary{});
  }
  Result<CollectionSummary> save(std::string_view collection_id, const RequestTabState& tab,
                                 std::optional<std::string_view> request_id = std::nullopt,
                                 std::optional<std::string_view> folder = std::nullopt) {
    return save_request_in_collection(engine.storage, *engine.collections, collection_id, request_id, tab, folder);
  }
  //! Every file and directory below `root`, relative, sorted.
  static std::vector<std::string> entries_below(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      out.push_back(entry.path().lexically_relative(root).generic_string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  static RequestTabState tab(std::string name, std::string url = "https://example.test/users") {
    RequestTabState t = new_request_tab("tab-1", std::move(name));
    t.url = std::move(url);
    return t;
  }
  static const SavedRequestItem& request(const CollectionSummary& c, std::string_view id) {
    for (const auto& r : c.requests) {
      if (r.id == id) return r;
    }
    throw std::runtime_error("no request " + std::string(id));
  }
  long long registry_rows() { return query_int("SELECT COUNT(*) FROM collections_registry"); }
};

TEST_F(CollectionSave, BlankNamesAreRefusedBeforeAnythingHappens) {
  const auto before = registry_rows();
  auto r = create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, "   ", std::nullopt,
                                          CollectionFormat::Yaml);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(r.error().message, "Collection name cannot be empty");
  EXPECT_EQ(registry_rows(), before);
  EXPECT_FALSE(fs::exists(dir / "collections" / "request"));

  auto s = save("col-nowhere", tab(" \t"));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "Request name cannot be empty");
  s = save("col-nowhere", tab("Get"));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, CoreErrorKind::NotFound);
  EXPECT_EQ(s.error().message, "Collection 'col-nowhere' not found");
}

TEST_F(CollectionSave, NewCollectionGoesBelowTheDataDirectory) {
  const auto c = create("My API");
  EXPECT_EQ(c.id, "col-my-api");
  EXPECT_EQ(c.name, "My API");
  EXPECT_EQ(c.directory_path, (dir / "collections" / "my-api").string());
  EXPECT_TRUE(c.requests.empty());
  EXPECT_EQ(read_file_bytes(dir / "collections" / "my-api" / "collection.yaml"),
            "id: col-my-api\nname: My API\nformat: yaml\n");
  EXPECT_EQ(query_text("SELECT workspace_id || '|' || name || '|' || format FROM collections_registry WHERE id = "
                       "'col-my-api'"),
            "ws-default|My API|yaml");
  const std::string created = query_text("SELECT created_at FROM collections_registry WHERE id = 'col-my-api'");
  EXPECT_NE(created.find("+00:00"), std::string::npos) << created;
}

TEST_F(CollectionSave, SameSlugSameFolderRenamesAndKeepsTheRequests) {
  const auto first = create("My API");
  ASSERT_TRUE(save(first.id, tab("Get User")));
  const auto second = create("my api");
  EXPECT_EQ(second.id, "col-my-api");
  EXPECT_EQ(second.name, "my api");
  EXPECT_EQ(second.requests.size(), 1u);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM collections_registry WHERE id = 'col-my-api'"), 1);
  EXPECT_EQ(query_text("SELECT name FROM collections_registry WHERE id = 'col-my-api'"), "my api");
}

// The table would refuse the row only after the manifest was written into the new folder.
TEST_F(CollectionSave, AnIdRegisteredForAnotherFolderIsRefusedBeforeAnythingIsWritten) {
  create("My API");
  const fs::path other = dir / "elsewhere";
  auto r = create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, "My API!",
                                          other.string(), CollectionFormat::Yaml);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(r.error().message, "The collection 'My API' in '" + (dir / "collections" / "my-api").string() +
                                   "' already has the id 'col-my-api'; choose another name");
  EXPECT_FALSE(fs::exists(other));
}

//! Every file below `root` with its bytes (directories as ""): what a folder holds.
std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    out[entry.path().lexically_relative(root).generic_string()] =
        entry.is_regular_file() ? read_file_bytes(entry.path()) : std::string();
  }
  return out;
}

// Another program holding the database refuses the registry row: the create writes no
// file into the chosen folder (new, a user's checkout of request files, or a collection
// named again), and once the database is free the same create goes through.
TEST_F(CollectionSave, ACreateTheHeldDatabaseRefusesLeavesTheFolderAsItWas) {
  create("Named Again", (dir / "again").string());
  write_file(dir / "checkout" / "get.yaml", "name: Get\nurl: https://example.test/\n");
  write_file(dir / "checkout" / "notes.txt", "mine\n");
  struct Case {
    const char* label;
    std::string name;
    fs::path folder;
  };
  const Case cases[] = {
      {"a new folder", "Fresh", dir / "fresh"},
      {"a checkout without a manifest", "Checkout", dir / "checkout"},
      {"a collection named again", "named again", dir / "again"},
  };
  storage().db->set_busy_timeout(std::chrono::milliseconds(200));
  std::map<std::string, std::map<std::string, std::string>> before;
  for (const Case& c : cases) before[c.label] = files_below(c.folder);
  const long long rows = registry_rows();
  {
    testing::DatabaseHolder holder(storage().db_path);
    ASSERT_TRUE(holder.held());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      auto refused = create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, c.name,
                                                    c.folder.string(), CollectionFormat::Yaml);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().kind, CoreErrorKind::StorageError);
      EXPECT_EQ(refused.error().message, "database is locked");
      EXPECT_EQ(files_below(c.folder), before[c.label]);
    }
  }
  EXPECT_EQ(registry_rows(), rows);
  EXPECT_EQ(find_collection(*engine.collections, "col-named-again").value().name, "Named Again");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto made = create(c.name, c.folder.string());
    EXPECT_EQ(made.name, c.name);
    EXPECT_TRUE(fs::exists(c.folder / "collection.yaml"));
  }
  EXPECT_EQ(read_file_bytes(dir / "checkout" / "notes.txt"), "mine\n");
}

// A folder from a git checkout opens as it is, under its own id and name, whatever name was
// typed: not a byte of it is written.
TEST_F(CollectionSave, ACheckoutKeepsItsManifest) {
  const fs::path checkout = dir / "checkout";
  const std::string manifest_text =
      "id = \"col-upstream\"\nname = \"Upstream\"\nformat = \"toml\"\n\n[[folders]]\nid = \"folder-api\"\nname = "
      "\"API\"\nrelative_path = \"api\"\n\n[network]\ntimeout_ms = 1234\n\n[auth]\ntype = \"bearer\"\n\n[auth."
      "bearer]\ntoken = \"{{token}}\"\nprefix = \"Token\"\n";
  write_file(checkout / "collection.toml", manifest_text);
  write_file(checkout / "api" / "get.toml", "name = \"Get\"\nurl = \"https://example.test/\"\n");
  const auto c = create("Mine", checkout.string(), CollectionFormat::Yaml);
  EXPECT_EQ(c.id, "col-upstream");
  EXPECT_EQ(c.format, CollectionFormat::Toml);
  EXPECT_EQ(c.name, "Upstream");
  ASSERT_TRUE(c.network);
  EXPECT_EQ(c.network->timeout_ms, 1234u);
  ASSERT_TRUE(c.auth);
  EXPECT_EQ(c.auth->bearer.token, "{{token}}");
  EXPECT_EQ(c.requests.size(), 1u);
  EXPECT_FALSE(fs::exists(checkout / "collection.yaml"));
  EXPECT_EQ(read_file_bytes(checkout / "collection.toml"), manifest_text);
  EXPECT_EQ(query_text("SELECT format FROM collections_registry WHERE id = 'col-upstream'"), "toml");

  // A manifest that does not read is not overwritten.
  const fs::path broken = dir / "broken";
  write_file(broken / "collection.yaml", "id: [\n");
  auto r = create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, "Broken",
                                          broken.string(), CollectionFormat::Yaml);
  ASSERT_FALSE(r);
  EXPECT_EQ(read_file_bytes(broken / "collection.yaml"), "id: [\n");
  // A refused open leaves nothing registered.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM collections_registry WHERE id = 'col-broken'"), 0);
  EXPECT_FALSE(find_registry_entry(*engine.collections, "col-broken"));
  EXPECT_FALSE(find_collection(*engine.collections, "col-broken"));
}

// A folder typed as "~/…" or relative is made absolute once, when the collection is made:
// the home folder, or the engine's current folder then.
TEST_F(CollectionSave, ARelativeOrHomeFolderIsMadeAbsoluteWhenTheCollectionIsCreated) {
  const char* home_before = std::getenv("HOME");
  const std::string saved_home = home_before ? home_before : "";
  const fs::path home = dir / "home";
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  const auto in_home = create("In Home", std::string("~/apis/in-home/"));
  const fs::path cwd_before = fs::current_path();
  fs::current_path(dir.path());
  const auto relative = create("Relative", std::string("apis/relative"));
  fs::current_path(cwd_before);
  if (home_before) ::setenv("HOME", saved_home.c_str(), 1);
  else ::unsetenv("HOME");
  EXPECT_EQ(in_home.directory_path, (home / "apis" / "in-home").string());
  EXPECT_EQ(relative.directory_path, (dir / "apis" / "relative").string());
  EXPECT_EQ(query_text("SELECT directory_path FROM collections_registry WHERE id = 'col-relative'"),
            (dir / "apis" / "relative").string());
  EXPECT_TRUE(fs::exists(home / "apis" / "in-home" / "collection.yaml"));
}

// A save over a request file is refused, naming the file, when the file no longer holds
// what was read from it: another program changed it, or it does not read now (a merge
// left its conflict text in it). Nothing is written, nor stored in the keychain. A store
// without a folder watcher keeps what it last read until told to read again.
TEST_F(CollectionSave, ASaveOverAFileThatChangedOrDoesNotReadIsRefusedNamingIt) {
  const auto c = create("Guarded", (dir / "guarded").string());
  CollectionStore store;
  store.vault = engine.collections->vault;
  ASSERT_TRUE(register_collection(store, c.id, c.workspace_id, c.name, fs::path(c.directory_path), c.format));
  auto saved = save_request_in_collection(engine.storage, store, c.id, std::nullopt, tab("Get"), std::nullopt);
  ASSERT_TRUE(saved) << saved.error().message;
  const fs::path file = dir / "guarded" / "get.yaml";
  RequestTabState edited = tab("Get", "https://example.test/edited");
  edited.auth.type = AuthType::Bearer;
  edited.auth.bearer.token = "tok-never-stored";
  struct Case {
    std::string what;
    std::string outside;  //!< the file's text after the outside edit
    bool read_again;      //!< the store read the folder after the edit
    std::string refusal;
  };
  const std::string path = file.string();
  const std::string theirs = "id: req-get\nname: Get\nurl: https://example.test/theirs\n";
  for (const Case& k :
       {Case{"changed by another program", theirs, false,
             "'" + path + "' changed on disk since Corvanite read it; nothing was written. Reload the collection, then "
                          "save again"},
        Case{"left in conflict", "<<<<<<< ours\nid: req-get\nname: Get\n=======\n>>>>>>> theirs\n", true,
             "'" + path + "' does not read now, so saving over it would lose what it holds: YAML syntax error"}}) {
    SCOPED_TRACE(k.what);
    write_file(file, k.outside);
    if (k.read_again) {
      ASSERT_TRUE(register_collection(store, c.id, c.workspace_id, c.name, fs::path(c.directory_path), c.format));
    }
    auto refused =
        save_request_in_collection(engine.storage, store, c.id, std::string("req-get"), edited, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_TRUE(refused.error().message.starts_with(k.refusal)) << refused.error().message;
    EXPECT_EQ(read_file_bytes(file), k.outside);
    EXPECT_FALSE(get_secret(engine.storage.vault, "auth:req:req-get:bearer.token"));
  }
  // Read again, the file is saved over.
  write_file(file, theirs);
  ASSERT_TRUE(register_collection(store, c.id, c.workspace_id, c.name, fs::path(c.directory_path), c.format));
  auto again = save_request_in_collection(engine.storage, store, c.id, std::string("req-get"), edited, std::nullopt);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_NE(read_file_bytes(file).find("https://example.test/edited"), std::string::npos);
}

TEST_F(CollectionSave, IdsAndFileNamesAreFreeWhenChosen) {
  const auto c = create("Users");
  auto first = save(c.id, tab("Get User"));
  ASSERT_TRUE(first) << first.error().message;
  auto second = save(c.id, tab("Get User"));
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(request(*second, "req-get-user").file_name, "get-user.yaml");
  EXPECT_EQ(request(*second, "req-get-user-2").file_name, "get-user-2.yaml");
  auto manifest_named = save(c.id, tab("Collection"));
  ASSERT_TRUE(manifest_named);
  EXPECT_EQ(request(*manifest_named, "req-collection").file_name, "collection-2.yaml");
  EXPECT_EQ(read_file_bytes(dir / "collections" / "users" / "collection.yaml"),
            "id: col-users\nname: Users\nformat: yaml\n");

  // A file written since the last read (the cache does not know it yet) is not overwritten.
  write_file(dir / "collections" / "users" / "list-users.yaml", "name: By hand\nurl: u\n");
  auto listed = save(c.id, tab("List Users"));
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(request(*listed, "req-list-users").file_name, "list-users-2.yaml");
}

TEST_F(CollectionSave, TomlCollectionsWriteTomlFilesIntoFolders) {
  const auto c = create("Toml API", std::nullopt, CollectionFormat::Toml);
  auto saved = save(c.id, tab("Get"), std::nullopt, " /api/v1/ ");
  ASSERT_TRUE(saved) << saved.error().message;
  const auto& r = request(*saved, "req-get");
  EXPECT_EQ(r.file_name, "get.toml");
  EXPECT_EQ(r.folder_path, "api/v1");
  EXPECT_TRUE(fs::exists(dir / "collections" / "toml-api" / "api" / "v1" / "get.toml"));
  // The same name in another folder gets its own file name there.
  auto other = save(c.id, tab("Get"), std::nullopt, "api/v2");
  ASSERT_TRUE(other);
  EXPECT_EQ(request(*other, "req-get-2").file_name, "get.toml");
}

TEST_F(CollectionSave, SavingAgainRewritesTheRequestsOwnFile) {
  const auto c = create("Users");
  ASSERT_TRUE(save(c.id, tab("Get User"), std::nullopt, "users"));
  auto changed = tab("Get User v2", "https://example.test/v2");
  auto again = save(c.id, changed, "req-get-user", "users");
  ASSERT_TRUE(again) << again.error().message;
  ASSERT_EQ(again->requests.size(), 1u);
  EXPECT_EQ(again->requests[0].url, "https://example.test/v2");
  EXPECT_EQ(again->requests[0].file_name, "get-user.yaml");

  // Naming another folder still rewrites the request's own file: no second copy appears.
  auto moved = save(c.id, tab("Get User v3", "https://example.test/v3"), "req-get-user", "other");
  ASSERT_TRUE(moved) << moved.error().message;
  ASSERT_EQ(moved->requests.size(), 1u);
  EXPECT_EQ(moved->requests[0].url, "https://example.test/v3");
  EXPECT_EQ(moved->requests[0].folder_path, "users");
  EXPECT_FALSE(fs::exists(dir / "collections" / "users" / "other" / "get-user.yaml"));
}

TEST_F(CollectionSave, DocumentFromTabKeepsOnlyWhatTheProtocolUses) {
  auto t = tab("  Sub  ", "  wss://example.test/  ");
  t.network_inherit = true;
  t.network.timeout_ms = 5;
  t.mqtt.client_id = "mine";
  t.websocket.subprotocols = {"chat"};
  const auto doc = request_document_from_tab("req-x", t);
  EXPECT_EQ(doc.id, "req-x");
  EXPECT_EQ(doc.name, "Sub");
  EXPECT_EQ(doc.url, "wss://example.test/");
  EXPECT_FALSE(doc.network);
  EXPECT_EQ(doc.mqtt, MqttSettings{});
  EXPECT_EQ(doc.websocket.subprotocols, std::vector<std::string>{"chat"});
  t.protocol = RequestProtocol::Mqtt;
  t.network_inherit = false;
  const auto mqtt = request_document_from_tab("req-x", t);
  EXPECT_EQ(mqtt.mqtt.client_id, "mine");
  ASSERT_TRUE(mqtt.network);
  EXPECT_EQ(mqtt.network->timeout_ms, 5u);
}

TEST_F(CollectionSave, FolderPathsThatAreNoPlainFolderAreRefused) {
  const auto c = create("Users");
  write_file(dir / "outside" / "keep.txt", "keep");
  fs::create_directory_symlink(dir / "outside", dir / "collections" / "users" / "docs");
  for (auto bad : {"../x", ".git", "a//b", "docs", "docs/deeper"}) {
    auto r = save(c.id, tab("Get"), std::nullopt, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind, CoreErrorKind::InvalidConfig) << bad;
  }
  EXPECT_FALSE(fs::exists(dir / "outside" / "get.yaml"));
  EXPECT_FALSE(fs::exists(dir / "collections" / "users" / ".git"));
}

TEST_F(CollectionSave, SecretsGoToTheKeychainAndTheFileKeepsReferences) {
  const auto c = create("Users");
  auto t = tab("Get User");
  t.auth.type = AuthType::Bearer;
  t.auth.bearer.token = "plain-bearer-token-1234";
  t.auth.basic.password = "basic-secret-5678";
  t.network.client_cert_passphrase = "cert-pass-9012";
  t.network.proxy_url = "http://alice:proxy-pass-3456@127.0.0.1:3128";
  auto saved = save(c.id, t);
  ASSERT_TRUE(saved) << saved.error().message;
  const auto& r = request(*saved, "req-get-user");
  EXPECT_EQ(r.auth.bearer.token, "$keychain:auth:req:req-get-user:bearer.token");
  EXPECT_EQ(r.auth.basic.password, "$keychain:auth:req:req-get-user:basic.password");
  EXPECT_EQ(r.network.client_cert_passphrase, "$keychain:reqcert:req-get-user");
  EXPECT_EQ(get_secret(engine.storage.vault, "reqproxy:req-get-user").value(), "proxy-pass-3456");
  const std::string file = read_file_bytes(dir / "collections" / "users" / "get-user.yaml");
  EXPECT_NE(file.find("$keychain:auth:req:req-get-user:bearer.token"), std::string::npos) << file;
  for (auto secret : {"plain-bearer-token-1234", "basic-secret-5678", "cert-pass-9012", "proxy-pass-3456"}) {
    EXPECT_EQ(file.find(secret), std::string::npos) << secret;
  }
  // A passphrase that already is its own reference is written unchanged.
  auto again = save(c.id, saved_request_to_tab(r), "req-get-user");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(request(*again, "req-get-user").network.client_cert_passphrase, "$keychain:reqcert:req-get-user");
}

TEST_F(CollectionSave, ARefusingKeychainFailsTheSaveAndWritesNoFile) {
  const auto c = create("Users");
  keychain->set_fail_writes(true);
  auto t = tab("Get User");
  t.auth.bearer.token = "tok";
  auto r = save(c.id, t);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreErrorKind::SecretVaultError);
  EXPECT_FALSE(fs::exists(dir / "collections" / "users" / "get-user.yaml"));
  EXPECT_TRUE(find_collection(*engine.collections, c.id).value().requests.empty());
}

// The collection reader refuses a file over 16 MiB, so a save whose file would be larger is
// refused before anything is written: no new file, an existing one unchanged, no secret
// stored. A file just within the bound is written and reads back.
TEST_F(CollectionSave, ARequestWhoseFileWouldPassTheReadersBoundIsRefusedAndNothingIsWritten) {
  for (const auto format : {CollectionFormat::Yaml, CollectionFormat::Toml}) {
    // Request ids are free over every collection: each format's requests have names of their own.
    const std::string ext = format == CollectionFormat::Toml ? "toml" : "yaml";
    SCOPED_TRACE(ext);
    const auto c = create("Uploads " + ext, std::nullopt, format);
    const fs::path root(c.directory_path);
    const fs::path kept_path = root / fmt::format("kept-{}.{}", ext, ext);
    const fs::path big_path = root / fmt::format("big-{}.{}", ext, ext);
    const std::string kept_id = "req-kept-" + ext;
    const std::string big_id = "req-big-" + ext;
    ASSERT_TRUE(save(c.id, tab("Kept " + ext)));
    const std::string kept_file = read_file_bytes(kept_path);

    auto big = tab("Big " + ext);
    big.body_mode = BodyMode::Raw;
    big.body = std::string(17 * 1000 * 1000, 'x');
    big.auth.type = AuthType::Bearer;
    big.auth.bearer.token = "big-upload-token";
    for (const std::optional<std::string>& id : {std::optional<std::string>(), std::optional<std::string>(kept_id)}) {
      const auto refused = save(c.id, big, id);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().kind, CoreErrorKind::StorageError);
      const std::string file = (id ? kept_path : big_path).string();
      EXPECT_TRUE(refused.error().message.starts_with("Failed to write request file '" + file + "': it would be 170"))
          << refused.error().message;
      EXPECT_TRUE(refused.error().message.ends_with(" bytes; a collection file may be at most 16 MiB"))
          << refused.error().message;
    }
    EXPECT_FALSE(fs::exists(big_path));
    EXPECT_EQ(read_file_bytes(kept_path), kept_file);
    EXPECT_FALSE(get_secret(engine.storage.vault, fmt::format("auth:req:{}:bearer.token", big_id)));
    EXPECT_FALSE(get_secret(engine.storage.vault, fmt::format("auth:req:{}:bearer.token", kept_id)));
    const auto listed = find_collection(*engine.collections, c.id).value();
    ASSERT_EQ(listed.requests.size(), 1u);
    EXPECT_TRUE(listed.unreadable_files.empty());

    big.body.resize(16 * 1024 * 1024 - 4096);
    const auto fits = save(c.id, big);
    ASSERT_TRUE(fits) << fits.error().message;
    EXPECT_EQ(request(*fits, big_id).body, big.body);
    EXPECT_TRUE(fits->unreadable_files.empty());
  }
}

// A folder whose manifest does not read is left out of the listing with everything below
// it: a save there would write a request no list shows, so it is refused, naming the
// manifest, before a file or a keychain entry is written.
TEST_F(CollectionSave, ASaveBelowAFolderManifestThatDoesNotReadIsRefused) {
  const std::string conflict = "name: Api\n<<<<<<< HEAD\nauth: {type: none}\n=======\nauth: {type: bearer}\n>>>>>>> b\n";
  struct Case {
    CollectionFormat format;
    std::string manifest;  //!< relative to the collection
    std::string text;
    std::string folder;  //!< saved into
    std::string message;  //!< how the refusal begins; empty: the save goes through
  };
  const std::vector<Case> cases = {
      {CollectionFormat::Yaml, "api/folder.yaml", conflict, "api",
       "api/folder.yaml: YAML syntax error in 'folder.yaml' at line 3, column 1: "},
      {CollectionFormat::Yaml, "api/folder.yaml", conflict, "api/v1/new",
       "api/folder.yaml: YAML syntax error in 'folder.yaml' at line 3, column 1: "},
      {CollectionFormat::Yaml, "api/v1/folder.yml", "name: \xff\n", "api/v1",
       "api/v1/folder.yml: Failed to read 'folder.yml': the file's content is not valid UTF-8"},
      {CollectionFormat::Toml, "api/folder.toml", "name = \"Ours\"\nname = \"Theirs\"\n", "api",
       "api/folder.toml: TOML syntax error in 'folder.toml' at line 2, column 8: "},
      {CollectionFormat::Yaml, "api/folder.yaml", "name: Api\nname: Again\n", "api",
       "api/folder.yaml: YAML syntax error in 'folder.yaml' at line 2, column 1: duplicate field `name`"},
      // A sibling's broken manifest is no reason to refuse.
      {CollectionFormat::Yaml, "other/folder.yaml", conflict, "api", ""},
      {CollectionFormat::Yaml, "api/folder.yaml", "name: Api\n", "api/v1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest + " <- " + c.folder);
    const std::string name = "Case " + std::to_string(&c - cases.data());
    const auto col = create(name, std::nullopt, c.format);
    const fs::path root(col.directory_path);
    write_file(root / c.manifest, c.text);
    const std::size_t secrets_before = keychain->size();
    const std::vector<std::string> before = entries_below(root);
    auto t = tab("Get User");
    t.auth.type = AuthType::Bearer;
    t.auth.bearer.token = "tok-" + name;
    auto saved = save(col.id, t, std::nullopt, c.folder);
    const std::string file = (root / c.folder / (c.format == CollectionFormat::Toml ? "get-user.toml" : "get-user.yaml"))
                                 .string();
    if (c.message.empty()) {
      ASSERT_TRUE(saved) << saved.error().message;
      EXPECT_TRUE(fs::exists(file));
      continue;
    }
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, CoreErrorKind::SerializationError);
    EXPECT_EQ(saved.error().message.rfind(c.message, 0), 0u) << saved.error().message;
    EXPECT_EQ(entries_below(root), before);
    EXPECT_EQ(keychain->size(), secrets_before);
    EXPECT_EQ(read_file_bytes(root / c.manifest), c.text);
    EXPECT_TRUE(find_collection(*engine.collections, col.id).value().requests.empty());
  }
}

// Keychain entries are keyed by request id: the same name in two collections must not
// share them.
TEST_F(CollectionSave, TwoCollectionsSavingTheSameNameGetDistinctIds) {
  const auto a = create("Alpha");
  const auto b = create("Beta");
  auto ta = tab("Get User");
  ta.auth.bearer.token = "alpha-token";
  auto tb = tab("Get User");
  tb.auth.bearer.token = "beta-token";
  ASSERT_TRUE(save(a.id, ta));
  auto saved_b = save(b.id, tb);
  ASSERT_TRUE(saved_b) << saved_b.error().message;
  EXPECT_EQ(saved_b->requests[0].id, "req-get-user-2");
  EXPECT_EQ(get_secret(engine.storage.vault, "auth:req:req-get-user:bearer.token").value(), "alpha-token");
  EXPECT_EQ(get_secret(engine.storage.vault, "auth:req:req-get-user-2:bearer.token").value(), "beta-token");
}

// References a file may not carry into the keychain of its request.
TEST_F(CollectionSave, ForeignReferencesAreRefusedAndNothingIsWritten) {
  const auto c = create("Users");
  ASSERT_TRUE(set_secret(engine.storage.vault, "env:env-prod:API_KEY", "prod-key"));
  for (auto reference : {"$keychain:env:env-prod:API_KEY", "$keychain:auth:collection:col-other:bearer.token",
                         "$keychain:auth:req:req-get-user:bearer.token"}) {
    auto t = tab("Leaky");
    t.auth.bearer.token = reference;
    auto r = save(c.id, t);
    ASSERT_FALSE(r) << reference;
    EXPECT_EQ(r.error().kind, CoreErrorKind::SecretVaultError);
    EXPECT_NE(r.error().message.find("bearer.token"), std::string::npos) << r.error().message;
    EXPECT_FALSE(fs::exists(dir / "collections" / "users" / "leaky.yaml"));
  }
}

// A name of any length saves: the file name and the id are made of a capped slug, and the
// messages that quote the name shorten it.
TEST_F(CollectionSave, AVeryLongNameSavesUnderACappedFileNameAndMessagesShortenIt) {
  const auto c = create("Users");
  const std::string name = "Get " + std::string(5000, 'x');
  auto saved = save(c.id, tab(name));
  ASSERT_TRUE(saved) << saved.error().message.substr(0, 200);
  ASSERT_EQ(saved->requests.size(), 1u);
  EXPECT_EQ(saved->requests[0].name, name);
  EXPECT_EQ(saved->requests[0].file_name, "get-" + std::string(60, 'x') + ".yaml");
  EXPECT_LE(saved->requests[0].id.size(), 64u + 16u);
  auto missing = find_collection(*engine.collections, std::string(5000, 'c'));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Collection '" + std::string(80, 'c') + "\xE2\x80\xA6' not found");
}

TEST_F(CollectionSave, ConcurrentSavesOfOneNameTakeDistinctFiles) {
  const auto c = create("Users");
  std::vector<std::thread> threads;
  std::vector<Result<CollectionSummary>> results(6);
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] { results[i] = save(c.id, tab("Get User")); });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) ASSERT_TRUE(r) << r.error().message;
  const auto final = find_collection(*engine.collections, c.id).value();
  ASSERT_EQ(final.requests.size(), results.size());
  std::set<std::string> files;
  for (const auto& r : final.requests) files.insert(r.file_name);
  EXPECT_EQ(files.size(), results.size());
}

}  // namespace
}  // namespace corvanite
