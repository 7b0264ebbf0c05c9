// Committing an import into a real engine (temporary data folder, a keychain in memory):
// which collections and environments are made and under which names, and that a failure
// anywhere leaves the collections directory, the registry, the keychain and the
// environments exactly as they were.

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <fmt/format.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <thread>

#include "core/engine.h"
#include "core/runner/data_driven/run_order.h"
#include "core/platform/credential_store.h"
#include "core/storage/collections_fs/collection_edits.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/collection_sync.h"
#include "core/storage/collections_fs/request_id_files.h"
#include "core/storage/collection_secret_namers.h"
#include "core/storage/environments.h"
#include "core/platform/memory_credential_store.h"
#include "core/storage/secret_vault.h"
#include "core/transfer/import_commit.h"
#include "core/transfer/import_staging_sweep.h"
#include "core/transfer/imported_tree_writer.h"
#include "tests/core/transfer/import_fixtures.h"
#include "tests/support/temp_dir.h"

namespace corvanite::transfer {
namespace {

namespace fs = std::filesystem;
using namespace testing;

//! A keychain in memory that can list its entries and refuses writes of ids holding a
//! marker, as a locked keychain would.
class ListingStore final : public CredentialStore {
 public:
  // A refused id fails before the inner store is reached, so a value already kept under that id
  // stays as it was. Other ids pass straight through with their owner.
  Status write(std::string_view service, std::string_view id, const KeychainOwner& owner,
               std::string_view value) override {
    {
      // The lock covers the look at the marker and ends with this block, so the inner store is
      // called without it.
      std::lock_guard lock(mutex_);
      // The check for an empty marker is needed because find("") matches at position 0 in any
      // string, which would refuse every write instead of none.
      if (!refuse_.empty() && id.find(refuse_) != std::string_view::npos) {
        return make_error(CoreErrorKind::SecretVaultError, "the keychain is locked");
      }
    }
    return inner_.write(service, id, owner, value);
  }
  Result<std::string> read(std::string_view service, std::string_view id, const KeychainOwner& owner) override {
    return inner_.read(service, id, owner);
  }
  Status remove(std::string_view service, std::string_view id, const KeychainOwner& owner) override {
    return inner_.remove(service, id, owner);
  }
  Result<std::vector<KeychainEntry>> list(std::string_view service, const KeychainEntryFilter& filter) override {
    return inner_.list(service, filter);
  }
  // Reports the store as available even while a marker is set, so a refusal shows up at the write
  // in the middle of an import and not as an unavailable keychain beforehand.
  Status check_available() override { return {}; }

  //! Every entry: "<service>/<id>" (with " @<data folder>/<collection>/<file>" for an owner's)
  //! to its value.
  std::map<std::string, std::string> entries() {
    // A sorted map makes two snapshots comparable with EXPECT_EQ, whatever order the store lists
    // its entries in.
    std::map<std::string, std::string> out;
    const auto listed = inner_.list(kVaultService, {});
    for (const KeychainEntry& entry : listed.value_or(std::vector<KeychainEntry>{})) {
      std::string key = fmt::format("{}/{}", kVaultService, entry.id);
      // The owner is part of the key because one id may be stored for several owners; without it
      // the later entry would overwrite the earlier one in the map and a lost entry could go
      // unseen. An owner without a file shows "-".
      if (!entry.owner.records_none()) {
        key += fmt::format(" @{}/{}/{}", entry.owner.data_folder, entry.owner.collection, entry.owner.file.value_or("-"));
      }
      // The value is read back under the entry's own owner, and "?" stands in when that read
      // fails. With values in the snapshot, an entry overwritten in place differs as well as one
      // added or removed.
      out[key] = inner_.read(kVaultService, entry.id, entry.owner).value_or("?");
    }
    return out;
  }
  //! Whether any entry of the id is there, whoever's.
  bool holds(std::string_view id) {
    const auto listed = inner_.list(kVaultService, KeychainEntryFilter{std::string(id), std::nullopt});
    return listed && !listed->empty();
  }
  // An empty marker lifts the refusal, which is how the tests repeat an import that has just
  // failed. The lock is the one write() takes, since imports may run on other threads.
  void refuse_ids_containing(std::string marker) {
    std::lock_guard lock(mutex_);
    refuse_ = std::move(marker);
  }

 private:
  std::mutex mutex_;
  MemoryCredentialStore inner_;
  std::string refuse_;
};

// GoogleTest builds a new fixture for each test, so every test has its own data folder, keychain
// and engine. The members are declared in the order they depend on each other: `dir` and
// `keychain` exist before the constructor body starts the engine, and the engine is destroyed
// before them.
class ImportCommitTest : public ::testing::Test {
 protected:
  ImportCommitTest() {
    auto started = new_core_engine(
        {.data_dir = dir.path(), .credential_store = keychain, .runtime = {}, .debug_server_port = 0});
    // The ASSERT macros return from the enclosing function, which a constructor does not permit,
    // so a failed start is thrown; GoogleTest reports the exception as a failure of the test.
    if (!started) throw std::runtime_error(started.error().display());
    engine = std::move(*started);
  }

  // `name` may hold subfolders, as the sweep test uses it. Files given a plain name land beside
  // the collections folder, so they do not show up in directory_listing().
  std::string file(const std::string& name, const std::string& text) { return write_file(dir / name, text).string(); }

  // `collections` and `environments` are zero-based positions in the lists the source files give,
  // not ids. Leaving the last two arguments out imports no environment and makes none from
  // collection variables.
  ImportOptions options(std::vector<std::string> paths, std::vector<std::uint32_t> collections,
                        std::vector<std::uint32_t> environments = {}, bool variables_as_environment = false) {
    return {std::move(paths), std::move(collections), std::move(environments), CollectionFormat::Yaml,
            variables_as_environment};
  }

  std::vector<std::string> collection_names() {
    std::vector<std::string> out;
    for (const auto& c : clone_collection_list(*engine.collections)) out.push_back(c.name);
    return out;
  }

  //! Every entry of the collections directory, at every depth.
  std::set<std::string> directory_listing() {
    // Paths are relative to the data folder and kept in a set, because directory iteration has no
    // fixed order. It records names, not contents, and hidden entries such as a left-over staging
    // folder are included.
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir / "collections")) {
      out.insert(fs::relative(e.path(), dir.path()).string());
    }
    return out;
  }

  // Reads the table itself instead of the engine's collection list, so a rollback has to clean
  // both: the tests compare this and collection_names() separately.
  std::vector<std::string> registry_rows() {
    std::vector<std::string> out;
    // The guard must outlive the statement, which uses its database. Locals are destroyed in
    // reverse order, so the statement goes first and the lock is let go last.
    auto guard = lock_db(engine.storage).value();
    SQLite::Statement q(guard.db(),
                        "SELECT id || ' ' || name || ' ' || directory_path FROM collections_registry ORDER BY id");
    while (q.executeStep()) out.push_back(q.getColumn(0).getString());
    return out;
  }

  // A row is the id, the name and an " active" mark, for example "env-one One active", so a change
  // of the active environment shows in a comparison too.
  std::vector<std::string> environment_rows() {
    std::vector<std::string> out;
    const auto environments = list_environments(engine.storage).value();
    for (const auto& e : environments) {
      out.push_back(e.id + " " + e.name + (e.is_active ? " active" : ""));
    }
    return out;
  }

  ::corvanite::testing::TempDir dir;
  // Shared with the engine, so a test can set a refusal or look at the entries while the engine
  // uses the same store. The sweep test hands it to a second engine as well.
  std::shared_ptr<ListingStore> keychain = std::make_shared<ListingStore>();
  CoreEngine engine;
};

// Builds a collection with a single request "Get", so the request count of an import equals the
// number of collections taken. With `variables` set to 3 it also gets k0, k1 and k2.
Collection named(std::string name, std::size_t variables = 0) {
  Collection c;
  c.name = std::move(name);
  // Uses c.name because `name` was moved from on the line before.
  c.root = folder(c.name, {request("Get", "https://h.test/")});
  for (std::size_t i = 0; i < variables; ++i) c.variables.push_back({"k" + std::to_string(i), "v", false, true, ""});
  return c;
}

// An import killed while it staged its collections: the next start removes the staging
// folder, the empty folder it claimed and the keychain entries of what it staged, and keeps
// every entry, folder and file that a registered collection still has.
TEST_F(ImportCommitTest, AStartAfterAKilledImportSweepsItsStagingAndItsKeychainEntries) {
  // The fixture's engine has already started when the left-overs are laid out by hand, so they can
  // be swept only by the second start further down.
  const fs::path collections = dir / "collections";
  const fs::path staging = collections / ".import-deadbeef.tmp";
  // Relies on a new data folder starting with a collection that has at least one request; that
  // request plays the registered one whose secret must survive.
  const std::string kept_request = clone_collection_list(*engine.collections).at(0).requests.at(0).id;
  fs::create_directories(staging / "half" / "f");
  // The manifest gives the staged collection the id col-half, and its password is a reference to
  // the first entry in `orphans`.
  file("collections/.import-deadbeef.tmp/half/collection.yaml",
       "id: col-half\nname: Half\nauth:\n  type: basic\n  basic:\n    username: u\n"
       "    password: '$keychain:auth:collection:col-half:basic.password'\n");
  file("collections/.import-deadbeef.tmp/half/f/folder.yaml",
       "name: F\nauth:\n  type: bearer\n  bearer:\n    token: '$keychain:auth:folder:col-half:f:bearer.token'\n");
  file("collections/.import-deadbeef.tmp/half/f/r.yaml",
       "id: req-half\nname: R\nurl: 'https://h.test/'\nauth:\n  type: bearer\n  bearer:\n"
       "    token: '$keychain:auth:req:req-half:bearer.token'\n");
  // A staged file carrying the id of a registered request. The sweep must not take that id as
  // proof that the entry belongs to the killed import, or the registered request would lose its
  // token.
  file("collections/.import-deadbeef.tmp/half/same.yaml",
       fmt::format("id: {}\nname: Same id\nurl: 'https://h.test/'\n", kept_request));
  // It has the name of the staged subfolder and is empty, which tells it apart from the folder of
  // a collection that was moved into place.
  fs::create_directories(collections / "half");  // the claim
  // The first three ids are referred to by the staged files. The fourth, the request's proxy
  // entry, is named in none of them, so sweeping just the references found in the files would
  // leave it behind.
  const std::vector<std::string> orphans = {"auth:collection:col-half:basic.password",
                                            "auth:folder:col-half:f:bearer.token", "auth:req:req-half:bearer.token",
                                            "reqproxy:req-half"};
  const std::string kept_entry = fmt::format("auth:req:{}:bearer.token", kept_request);
  // Stored as the import stores them: each its owner's.
  const std::vector<SecretOwner> owners = {SecretOwner::collection("col-half"), SecretOwner::folder("col-half", "f"),
                                           SecretOwner::request("col-half", "req-half", "f"),
                                           SecretOwner::request("col-half", "req-half", "f")};
  // `owners` and `orphans` run in parallel by index. Storing returns the reference "$keychain:"
  // plus the id, the same text the staged files hold, which confirms that both name the same
  // entries.
  for (std::size_t i = 0; i < orphans.size(); ++i) {
    ASSERT_EQ(store_owned_secret(engine.storage.vault, owners[i], orphans[i], "staged " + orphans[i]).value(),
              "$keychain:" + orphans[i]);
  }
  ASSERT_TRUE(set_secret(engine.storage.vault, kept_entry, "the registered request's"));

  // A second engine on the same data folder and keychain stands for the next start of the program;
  // the first one stays alive, as the checks below still read its list.
  auto restarted = new_core_engine(
      {.data_dir = dir.path(), .credential_store = keychain, .runtime = {}, .debug_server_port = 0});
  ASSERT_TRUE(restarted) << restarted.error().display();
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_FALSE(fs::exists(collections / "half"));
  for (const std::string& id : orphans) {
    EXPECT_FALSE(keychain->holds(id)) << id;
  }
  EXPECT_TRUE(keychain->holds(kept_entry));
  // The left side is the list of the fixture's engine and the right side one name from the
  // restarted engine, so this holds only when the first has exactly that one collection.
  EXPECT_EQ(collection_names(), std::vector<std::string>{clone_collection_list(*restarted->collections).at(0).name});
  // A staging name needs both the leading ".import-" and the trailing ".tmp". The two refused
  // names each lack one of them, so an ordinary folder that resembles one is not taken for
  // staging.
  EXPECT_TRUE(transfer::is_import_staging_name(".import-0123abcd.tmp"));
  EXPECT_FALSE(transfer::is_import_staging_name(".import-0123abcd"));
  EXPECT_FALSE(transfer::is_import_staging_name("import-0123abcd.tmp"));
}

// Requests copied in by an import get new ids; a `$chain` of one to another of them names
// the other's new id, and one to a request the import does not bring keeps its id.
TEST_F(ImportCommitTest, AnImportRemapsTheChainReferencesAmongTheRequestsItBrings) {
  RequestTabState login = request("Login", "https://h.test/login");
  login.id = "req-src-login";
  // The reference sits inside the URL and carries further arguments after the id; just the id may
  // change, and the check below compares the whole URL.
  RequestTabState me = request("Me", R"(https://h.test/me?t={{$chain("req-src-login","body","$.token","always_run")}})");
  me.id = "req-src-me";
  // The first header has spaces inside the call and an id the import does not bring, so it must
  // come back character for character. The second has the id that does get remapped.
  me.headers = {{"h1", "X-Other", R"({{ $chain( "req-not-imported", "header", "X-Id") }})", "", true},
                {"h2", "X-Login", R"({{$chain("req-src-login", "header", "X-Id")}})", "", false}};
  Collection c;
  c.name = "Chained";
  // The login request is at the top and the one referring to it in a subfolder, so the new ids
  // have to be known across the whole tree and not folder by folder.
  c.root = folder("Chained", {login}, {folder("Inner", {me})});
  const auto result = commit_import(engine, options({file("chained.json", native_text({c}))}, {0}));
  ASSERT_TRUE(result) << result.error().message;
  const CollectionSummary imported =
      find_collection(*engine.collections, result->collection_ids.at(0)).value();
  ASSERT_EQ(imported.requests.size(), 2u);
  const SavedRequestItem* new_login = nullptr;
  const SavedRequestItem* new_me = nullptr;
  // The conditional yields one of the two pointers as an lvalue, so each request's address goes to
  // the pointer its name selects. The pointers lead into `imported`, which lives to the end of the
  // test.
  for (const auto& r : imported.requests) (r.name == "Login" ? new_login : new_me) = &r;
  ASSERT_TRUE(new_login && new_me);
  EXPECT_NE(new_login->id, "req-src-login");
  EXPECT_EQ(new_me->url,
            R"(https://h.test/me?t={{$chain(")" + new_login->id + R"(","body","$.token","always_run")}})");
  ASSERT_EQ(new_me->headers.size(), 2u);
  EXPECT_EQ(new_me->headers[0].value, R"({{ $chain( "req-not-imported", "header", "X-Id") }})");
  EXPECT_EQ(new_me->headers[1].value, R"({{$chain(")" + new_login->id + R"(", "header", "X-Id")}})");
}

TEST_F(ImportCommitTest, IndexesSelectInListOrder) {
  const std::string path = file("three.json", native_text({named("First"), named("Second"), named("Third")}));
  struct Case {
    std::vector<std::uint32_t> indexes;
    std::vector<std::string> names;
  };
  // Positions are treated as a set: 5 lies past the three collections and is ignored without an
  // error, {0, 0} imports "First" once, {2, 0} still gives First before Third, and an empty list
  // succeeds with nothing made.
  const Case cases[] = {{{1}, {"Second"}}, {{5}, {}}, {{0, 0}, {"First"}}, {{2, 0}, {"First", "Third"}}, {{}, {}}};
  for (const auto& c : cases) {
    ::corvanite::testing::TempDir fresh;
    // Every case gets a fresh data folder, because a second import of "First" into the same one
    // would be renamed to "First 2". The source file stays in the fixture's folder.
    auto started = new_core_engine({.data_dir = fresh.path(), .credential_store = std::make_shared<ListingStore>(),
                                    .runtime = {}, .debug_server_port = 0});
    ASSERT_TRUE(started);
    const auto result = commit_import(*started, options({path}, c.indexes));
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->collection_names, c.names);
    // Each of these collections holds one request, so the two counts agree.
    EXPECT_EQ(result->requests, c.names.size());
    EXPECT_EQ(result->environment_names, std::vector<std::string>{});
  }
}

TEST_F(ImportCommitTest, NothingFoundFails) {
  // The file is never written. The message after the path is the system's own reason, which
  // differs by platform, so just the part before it is compared.
  const std::string missing = (dir / "missing.json").string();
  const auto gone = commit_import(engine, options({missing}, {0}));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_TRUE(gone.error().message.starts_with("Storage error: Cannot read '" + missing + "': "))
      << gone.error().message;
  // No source file at all is an error, unlike an empty selection from a file that can be read,
  // which succeeds.
  const auto none = commit_import(engine, options({}, {0}));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "Nothing to import");
}

TEST_F(ImportCommitTest, FreeNamesForCollectionsAndEnvironments) {
  // Lower case on purpose: the imported "API" must count as taken although the spelling differs,
  // which makes the first one "API 2" and the second "API 3".
  ASSERT_TRUE(create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, "api", std::nullopt,
              CollectionFormat::Yaml));
  ASSERT_TRUE(create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, "Shop",
              std::nullopt, CollectionFormat::Yaml));
  // No registered collection is called "Orders", so the name is free in the list; the folder it
  // would go to is not, and that alone must push the import to "Orders 2".
  fs::create_directories(dir / "collections" / "orders");  // a folder that is no collection
  Environment production = environment("Production", 1, 0);
  Environment blank = environment("  ", 1, 0);
  // A variable whose key is blank is dropped and the other key is trimmed, so one variable "token"
  // remains, still secret.
  blank.variables = {{"  ", "dropped", false, true, ""}, {" token ", "t", true, true, ""}};
  // The blank names, one of spaces and a tab and one empty, fall back to "Imported collection",
  // and the second of them takes a number like any other repeated name. "Shop" alone has
  // variables.
  const std::string path = file("many.json", native_text({named("API"), named("API"), named(" \t "), named(""),
                                                          named("Orders"), named("Shop", 3), named("Bare")},
                                                         {production, blank}));
  const auto result = commit_import(engine, options({path}, {0, 1, 2, 3, 4, 5, 6}, {0, 1}, true));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->collection_names,
            (std::vector<std::string>{"API 2", "API 3", "Imported collection", "Imported collection 2", "Orders 2",
                                      "Shop 2", "Bare"}));
  // The id follows the final name and not the one in the source: "API" became "API 2", hence
  // col-api-2.
  EXPECT_EQ(result->collection_ids[0], "col-api-2");
  EXPECT_EQ(result->requests, 7u);
  // Selected environments first, then the variables of the collections that have any.
  EXPECT_EQ(result->environment_names,
            (std::vector<std::string>{"Production 2", "Imported environment", "Shop 2 variables"}));
  // "Local Development" was active, so none of the new ones is.
  const auto environments = list_environments(engine.storage).value();
  for (const auto& e : environments) {
    if (e.name == "Imported environment") {
      ASSERT_EQ(e.variables.size(), 1u);
      EXPECT_EQ(e.variables[0].key, "token");
      EXPECT_TRUE(e.variables[0].is_secret);
      EXPECT_EQ(e.variables[0].value, "t");
      EXPECT_TRUE(e.variables[0].id.starts_with("var-"));
    }
    if (e.name == "Local Development") { EXPECT_TRUE(e.is_active); }
    else EXPECT_FALSE(e.is_active) << e.name;
  }
  // Folder names come from the final name as well, "API 2" giving api-2.
  EXPECT_TRUE(fs::exists(dir / "collections" / "api-2" / "collection.yaml"));
  EXPECT_TRUE(fs::exists(dir / "collections" / "orders-2" / "get.yaml"));
  // The staging folder is gone.
  for (const auto& e : fs::directory_iterator(dir / "collections")) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".import-")) << e.path();
  }
}

TEST_F(ImportCommitTest, FirstCreatedEnvironmentBecomesActiveWhenNoneIs) {
  // Works on a copy of the list, so removing environments inside the loop does not disturb the
  // iteration. With the seeded ones gone, no environment is active.
  const auto seeded = list_environments(engine.storage).value();
  for (const auto& e : seeded) ASSERT_TRUE(remove_environment(engine.storage, e.id));
  const std::string path = file("envs.json", native_text({}, {environment("One", 1, 0), environment("Two", 1, 0)}));
  // The positions are given as {1, 0}, yet the environments are created in the order of the file:
  // "One" comes first and becomes the active one.
  const auto result = commit_import(engine, options({path}, {}, {1, 0}));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(environment_rows(), (std::vector<std::string>{"env-one One active", "env-two Two"}));
}

TEST_F(ImportCommitTest, EmptySelectionWritesNothing) {
  // The snapshot covers the collections folder, so the source file written next, which lies beside
  // it, does not change the comparison.
  const auto before = directory_listing();
  const auto v2 = file("v2.json", R"({"corvanite_export":2,"collections":[{"name":"A","root":{"name":"A"}}]})");
  const auto result = commit_import(engine, options({v2}, {}));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->collection_ids, std::vector<std::string>{});
  EXPECT_EQ(result->requests, 0u);
  // Reading the file gives its warning even though nothing is selected from it.
  EXPECT_EQ(result->warnings.size(), 1u);
  EXPECT_EQ(directory_listing(), before);
}

// The third collection's secret is refused by the keychain: everything the commit made
// before is taken back, also keychain entries it replaced.
TEST_F(ImportCommitTest, AFailureOnTheThirdCollectionLeavesEverythingAsItWas) {
  // Goes in before the snapshot, under the collection id that "First" will get, col-first. A
  // rollback that deleted entries by id without putting the older value back would change
  // entries() and fail the comparison.
  ASSERT_TRUE(keychain->write("Corvanite.SecretVault", "netproxy:collection:col-first", KeychainOwner{}, "older value"));
  const std::string path =
      file("three.json", native_text({nested_collection("First", "1"), nested_collection("Second", "2"),
                                      nested_collection("Third", "3")},
                                     {environment("Env", 2, 1)}));
  const auto dirs = directory_listing();
  const auto rows = registry_rows();
  const auto keys = keychain->entries();
  const auto envs = environment_rows();
  const auto names = collection_names();

  // "Third" gets the id col-third, so the entries of the first two collections are accepted and
  // the commit has real work to undo when the third is refused.
  keychain->refuse_ids_containing("col-third");
  const auto result = commit_import(engine, options({path}, {0, 1, 2}, {0}, true));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, CoreErrorKind::SecretVaultError);
  // The error names both the collection and the source file, so with several files in one import
  // the user can tell which one stopped it.
  EXPECT_TRUE(result.error().message.starts_with("Importing the collection 'Third' from '" + path + "' failed: "))
      << result.error().message;
  EXPECT_EQ(directory_listing(), dirs);
  EXPECT_EQ(registry_rows(), rows);
  EXPECT_EQ(keychain->entries(), keys);
  EXPECT_EQ(environment_rows(), envs);
  EXPECT_EQ(collection_names(), names);

  // The same import goes through once the keychain takes the values.
  keychain->refuse_ids_containing("");
  // The names come back without a number. A folder, registry row or list entry left over from the
  // failed attempt would turn "First" into "First 2".
  const auto again = commit_import(engine, options({path}, {0, 1, 2}, {0}, true));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->collection_names, (std::vector<std::string>{"First", "Second", "Third"}));
  // Three collections from the same helper, six requests in each.
  EXPECT_EQ(again->requests, 18u);
}

// A failure while creating the environments takes the collections back too.
TEST_F(ImportCommitTest, AFailingEnvironmentTakesTheCollectionsBack) {
  const std::string path = file("env.json", native_text({nested_collection("Kept")}, {environment("Locked", 2, 2)}));
  const auto dirs = directory_listing();
  const auto rows = registry_rows();
  const auto keys = keychain->entries();
  // The marker matches the ids of environment secrets, so the collection's own secrets are stored
  // and the failure comes after it.
  keychain->refuse_ids_containing("env:");
  const auto result = commit_import(engine, options({path}, {0}, {0}));
  ASSERT_FALSE(result);
  EXPECT_EQ(directory_listing(), dirs);
  EXPECT_EQ(registry_rows(), rows);
  EXPECT_EQ(keychain->entries(), keys);
  // Nothing this data folder kept of the collection it read meanwhile stays: no id memory,
  // no secret it named, no record of its id's folder (the import again gets the same name).
  EXPECT_TRUE(engine.collections->id_files->files_of("col-kept").empty());
  EXPECT_TRUE(engine.collections->vault->namers->collections_naming("auth:collection:col-kept:bearer.token").empty());
  keychain->refuse_ids_containing("");
  // Getting col-kept again, not col-kept-2, shows that the failed attempt left no claim on the
  // folder or the id.
  const auto again = commit_import(engine, options({path}, {0}, {0}));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->collection_ids, std::vector<std::string>{"col-kept"});
}

// Two imports of "API" at once each claim a folder of their own.
TEST_F(ImportCommitTest, ConcurrentImportsClaimDistinctFolders) {
  const std::string path = file("api.json", native_text({named("API")}));
  // Sized before the threads start, so the elements do not move. Each thread writes its own
  // element, which needs no lock.
  std::vector<Result<ImportResult>> results(4);
  {
    // The jthreads join when the vector is destroyed at the end of this block, so the results are
    // read only after all four imports have finished.
    std::vector<std::jthread> threads;
    for (auto& r : results) threads.emplace_back([&] { r = commit_import(engine, options({path}, {0})); });
  }
  std::set<std::string> ids;
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error().message;
    ids.insert(r->collection_ids.at(0));
  }
  // Which thread gets which id is left to chance, hence the set. Two imports claiming the same
  // folder would give fewer than four ids or a failure above.
  EXPECT_EQ(ids, (std::set<std::string>{"col-api", "col-api-2", "col-api-3", "col-api-4"}));
}

// Every imported collection goes below the collections folder. When that folder is, or
// lies inside, a registered collection's folder, the import is refused naming that
// collection before anything is written; a name whose folder would hold another
// collection's folder is passed over like a taken one.
TEST_F(ImportCommitTest, AnImportWhoseFolderWouldOverlapAnotherCollectionIsRefusedNamingItOrTakesAnotherName) {
  // Takes the seeded collection out, so the one each case registers is the only collection that
  // could overlap the import.
  ASSERT_TRUE(remove_collection(engine.storage, *engine.collections, "col-core-echo-api"));
  const std::string path = file("api.json", native_text({named("API")}));
  // A second path to the same folder. The overlap has to be found by where the link leads, since
  // comparing the two paths as text would see different folders.
  fs::create_directory_symlink(dir / "collections", dir / "link-to-collections");
  struct Case {
    std::string what;
    std::string name;
    fs::path folder;
    std::string refusal;  //!< empty: the import goes to "API 2"
    //! Registered as a collection made before such folders were refused (its row written
    //! by hand): the data folder is refused to a new collection now.
    bool registered_by_hand = false;
  };
  const std::string collections_text = (dir / "collections").string();
  const std::vector<Case> cases{
      {"the collections folder is a collection", "Whole", dir / "collections",
       "The folder '" + collections_text +
           "' already holds the collection 'Whole' (col-whole); remove that collection from the list (its files stay) "
           "to import new collections here"},
      {"the data folder is a collection", "Data", dir.path(),
       "The folder '" + collections_text + "' lies inside the collection 'Data' (col-data) in '" + dir.path().string() +
           "'; remove that collection",
       true},
      {"the collections folder is a collection through a link", "Linked", dir / "link-to-collections",
       "already holds the collection 'Linked' (col-linked)"},
      {"a collection whose folder was deleted lies where the import's first name would go", "Versioned",
       dir / "collections" / "api" / "v1", ""},
  };
  // The cases share one engine, so each has to undo its registration at the end of the loop, or
  // the next would be refused on account of the wrong collection.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<CollectionSummary> other =
        create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, c.name, c.folder.string(),
                                       CollectionFormat::Yaml);
    // First confirms that the ordinary way of creating the collection is refused, then puts it in
    // place by hand: a row in the registry table and, through register_collection, an entry in the
    // engine's list.
    if (c.registered_by_hand) {
      ASSERT_FALSE(other);
      EXPECT_EQ(other.error().message,
                "The folder '" + c.folder.string() + "' is Corvanite's data folder; choose another folder");
      const std::string id = "col-data";
      {
        // The block ends the database lock before later calls, such as registry_rows(), take it
        // again.
        auto guard = lock_db(engine.storage).value();
        guard.db().exec(fmt::format("INSERT INTO collections_registry VALUES ('{}', 'ws-default', '{}', '{}', "
                                    "'yaml', '2030-01-01T00:00:00+00:00')",
                                    id, c.name, c.folder.string()));
      }
      // Stored in `other`, so the check and the clean-up below serve both ways of registering.
      other = register_collection(*engine.collections, id, "ws-default", c.name, c.folder, CollectionFormat::Yaml);
    }
    ASSERT_TRUE(other) << other.error().message;
    // Deletes the folders on disk while api/v1 stays registered. The folder "api" now looks free,
    // but a collection placed there would contain the registered one, so the import has to go to
    // "API 2". This comes before the snapshots are taken.
    if (c.refusal.empty()) fs::remove_all(dir / "collections" / "api");
    const auto dirs = directory_listing();
    const auto rows = registry_rows();
    const auto keys = keychain->entries();
    const auto result = commit_import(engine, options({path}, {0}));
    if (c.refusal.empty()) {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(result->collection_names, std::vector<std::string>{"API 2"});
      EXPECT_TRUE(fs::exists(dir / "collections" / "api-2" / "collection.yaml"));
      // The name passed over must not leave its folder behind from an attempted claim.
      EXPECT_FALSE(fs::exists(dir / "collections" / "api"));
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, CoreErrorKind::InvalidConfig);
      // A search and not an equality, because the case with the link gives just a part of the
      // message.
      EXPECT_NE(result.error().message.find(c.refusal), std::string::npos) << result.error().message;
      EXPECT_EQ(directory_listing(), dirs);
      EXPECT_EQ(registry_rows(), rows);
      EXPECT_EQ(keychain->entries(), keys);
    }
    // Removing a collection from the list leaves its files, so the manifest is deleted separately.
    // Where the folder itself is already gone, fs::remove simply returns false.
    ASSERT_TRUE(remove_collection(engine.storage, *engine.collections, other->id));
    fs::remove(c.folder / "collection.yaml");
  }
  // Beside a collection whose folder name starts the same, the import goes ahead.
  ASSERT_TRUE(create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, "Coll",
                                             (dir / "coll").string(), CollectionFormat::Yaml));
  const auto beside = commit_import(engine, options({path}, {0}));
  ASSERT_TRUE(beside) << beside.error().message;
  EXPECT_EQ(beside->collection_names, std::vector<std::string>{"API"});
}

//! The summary of the collection `id`, as the cache holds it.
CollectionSummary listed(const CoreEngine& engine, std::string_view id) {
  // The list is a temporary that the range-for keeps alive for the loop; the match is returned as
  // a copy and does not depend on it.
  for (auto& c : clone_collection_list(*engine.collections)) {
    if (c.id == id) return c;
  }
  // FAIL() returns without a value and so cannot be used in a function that returns one.
  // ADD_FAILURE records the failure and goes on, and the caller gets an empty summary.
  ADD_FAILURE() << "no collection " << id;
  return {};
}

std::vector<std::string> request_names(const CollectionSummary& c) {
  std::vector<std::string> names;
  for (const auto& r : c.requests) names.push_back(r.name);
  return names;
}

// The collection reader refuses a file over 16 MiB: a request whose file would be larger is
// left out with a warning naming it, before any of its secrets is stored, and the rest of
// the collection imports and reads back, also after a reload.
TEST_F(ImportCommitTest, ARequestWhoseFileWouldPassTheReadersBoundIsLeftOutWithAWarning) {
  RequestTabState big = request("Big upload", "https://h.test/upload");
  big.method = HttpMethod::Post;
  big.body_mode = BodyMode::Raw;
  // 17,000,000 bytes against a bound of 16 MiB, which is 16,777,216, so the body alone is already
  // too large whatever the rest of the file adds.
  big.body = std::string(17 * 1000 * 1000, 'x');
  // The plain token is one that would move to the keychain if the request were written, so storing
  // secrets before measuring the file would show in the comparison of the entries.
  big.auth = bearer("big-upload-token");
  Collection uploads;
  uploads.name = "Uploads";
  // The large request sits between two small ones, with a subfolder after them, so leaving it out
  // must end neither the folder nor the walk through the tree.
  uploads.root = folder("Uploads", {request("First", "https://h.test/1"), big, request("Last", "https://h.test/3")},
                        {folder("Later", {request("Inner", "https://h.test/4")})});
  const std::string path = file("uploads.json", native_text({uploads}));
  const auto keys = keychain->entries();

  const auto result = commit_import(engine, options({path}, {0}));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->requests, 3u);
  ASSERT_EQ(result->warnings.size(), 1u);
  // The size is the 17,000,000 bytes of the body plus the other fields, so just its leading digits
  // are compared and the test does not depend on the exact layout.
  EXPECT_TRUE(result->warnings[0].starts_with(
      "The request 'Big upload' of the collection 'Uploads' was left out: its file would be 170"))
      << result->warnings[0];
  EXPECT_TRUE(result->warnings[0].ends_with(" bytes; a collection file may be at most 16 MiB")) << result->warnings[0];
  EXPECT_EQ(keychain->entries(), keys) << "no secret of the request left out";
  // The first pass checks the list as the import left it; the reload at the end of that pass makes
  // the second one check what is read from disk.
  for (int reads = 0; reads < 2; ++reads) {
    SCOPED_TRACE(reads == 0 ? "as imported" : "after a reload");
    const CollectionSummary c = listed(engine, result->collection_ids.at(0));
    EXPECT_EQ(request_names(c), (std::vector<std::string>{"First", "Last", "Inner"}));
    EXPECT_TRUE(c.unreadable_files.empty());
    (void)reload_collection_cache(*engine.collections);
  }
}

// A HAR request whose JSON body nests to the bound lays out at over a hundred times its
// size: the body is imported as written, and its file reads back, also after a reload.
TEST_F(ImportCommitTest, AHarBodyNestedToTheBoundImportsAsWrittenAndReadsBack) {
  // 128 opening brackets, 50,000 zeros with 49,999 commas and 128 closing brackets make 100,255
  // bytes. Indenting puts every zero on its own line behind the indentation of 128 levels, which
  // is where the growth comes from.
  std::string body(128, '[');
  for (int i = 0; i < 50'000; ++i) body += i ? ",0" : "0";
  body += std::string(128, ']');
  ASSERT_GT(body.size(), 100'000u);
  // The body goes into the JSON string without escaping, which works because it consists of
  // brackets, digits and commas.
  const std::string har = R"({"log":{"entries":[{"request":{"method":"POST","url":"https://api.test/deep",)"
                          R"("headers":[],"postData":{"mimeType":"application/json","text":")" +
                          body + R"("}},"response":{"status":200,"content":{"mimeType":"application/json"}}}]}})";
  const std::string path = file("deep.har", har);

  const auto result = commit_import(engine, options({path}, {0}));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->requests, 1u);
  EXPECT_EQ(result->warnings, std::vector<std::string>{});
  for (int reads = 0; reads < 2; ++reads) {
    SCOPED_TRACE(reads == 0 ? "as imported" : "after a reload");
    const CollectionSummary c = listed(engine, result->collection_ids.at(0));
    ASSERT_EQ(c.requests.size(), 1u);
    // Compared inside EXPECT_TRUE so that a failure prints the size and not two texts of 100,000
    // characters.
    EXPECT_TRUE(c.requests[0].body == body) << "a body of " << c.requests[0].body.size() << " bytes";
    EXPECT_TRUE(c.unreadable_files.empty());
    // Twice the body is about 200 KB: room for the other fields, but far too little for an
    // indented copy of the array.
    EXPECT_LT(fs::file_size(c.requests[0].file_path), 2 * body.size());
    (void)reload_collection_cache(*engine.collections);
  }
}

// Names on disk: requests of one slug get -2, folders of one slug get -2, a name without
// letters or digits goes into "folder"; manifests keep the names; a plain token moves to
// the keychain and a template stays.
TEST(ImportedTreeWriter, NamesFilesAndFoldersAndMovesSecrets) {
  ::corvanite::testing::TempDir dir;
  // Uses the writer directly with a vault and store of its own; no engine, registry or import
  // commit takes part.
  auto keychain = std::make_shared<MemoryCredentialStore>();
  const SecretVault vault = new_secret_vault(keychain);
  CollectionStore store;
  RequestTabState plain = request("Get users", "https://h.test/u");
  plain.auth = bearer("plain-token");
  RequestTabState templated = request("Get users", "https://h.test/u2");
  templated.auth = bearer("{{token}}");
  // "Users" and "users" differ in case alone and so share a slug. They also carry two kinds of
  // auth: a default AuthConfig, which must leave no "inherit" in the file, and an explicit None,
  // which must be written out.
  Folder inherit = folder("Users", {});
  inherit.auth = AuthConfig{};
  Folder none = folder("users", {});
  none.auth = AuthConfig{};
  none.auth->type = AuthType::None;
  const Folder root = folder("root", {plain, templated}, {inherit, none, folder("!!!", {}), folder("", {})});
  for (const auto format : {CollectionFormat::Yaml, CollectionFormat::Toml}) {
    const std::string ext = format == CollectionFormat::Toml ? "toml" : "yaml";
    const fs::path target_dir = dir / ext;
    fs::create_directories(target_dir);
    // The writer reports through `count` and `warnings`, so both start afresh for each format.
    std::uint32_t count = 0;
    std::vector<std::string> warnings;
    ASSERT_TRUE(write_imported_folder_tree({vault, store, "col-x", target_dir, format, "X"}, target_dir, std::nullopt,
                                           root, count, warnings));
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(warnings.empty());
    // Lists the top level alone; the manifests inside the folders are read one by one below.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(target_dir)) names.insert(e.path().filename().string());
    // Two requests of one name would sort "get-users-2" first: both carry their position.
    EXPECT_EQ(names, (std::set<std::string>{"01-get-users." + ext, "02-get-users." + ext, "users", "users-2", "folder",
                                            "folder-2"}));
    auto text = [&](const std::string& path) { return ::corvanite::testing::read_file_bytes(target_dir / path); };
    EXPECT_NE(text("users/folder." + ext).find("Users"), std::string::npos);
    EXPECT_EQ(text("users/folder." + ext).find("inherit"), std::string::npos) << text("users/folder." + ext);
    EXPECT_NE(text("users-2/folder." + ext).find("none"), std::string::npos) << text("users-2/folder." + ext);
    EXPECT_NE(text("folder/folder." + ext).find("!!!"), std::string::npos);
    // An empty name has nothing to keep, so here the manifest carries the folder's own name,
    // whereas "!!!" above is kept as it was.
    EXPECT_NE(text("folder-2/folder." + ext).find("folder-2"), std::string::npos);
    // The token must be gone from the file and a reference to the request's own keychain entry be
    // there instead. The id ends in a part that varies, so the check stops at "req-get-users-".
    EXPECT_EQ(text("01-get-users." + ext).find("plain-token"), std::string::npos);
    EXPECT_NE(text("01-get-users." + ext).find("$keychain:auth:req:req-get-users-"), std::string::npos);
    EXPECT_NE(text("02-get-users." + ext).find("{{token}}"), std::string::npos);
  }
}


// Request files are named so that sorting them by name, as a collection lists and runs
// its requests, gives the order they were written in: plain names where they already sort
// so, else every name with its zero-padded position over the whole collection.
TEST(ImportedTreeWriter, FileNamesSortInTheOrderOfTheSource) {
  struct Case {
    std::string label;
    Folder root;
    std::vector<std::string> files;  //!< relative paths, in the order written
  };
  // Eleven requests named k down to a: two digits, 01-k.yaml to 11-a.yaml.
  std::vector<RequestTabState> eleven;
  std::vector<std::string> eleven_files;
  // Runs backwards from k to a, eleven letters, so alphabetical order is the exact reverse of the
  // source and no plain name could stay.
  for (char c = 'k'; c >= 'a'; --c) {
    eleven.push_back(request(std::string(1, c), "https://h.test/"));
    // The request is added first, so the size of the vector is its position counted from one: k
    // gives "01-k.yaml" and a gives "11-a.yaml". Without the zero, "10-" would sort before "2-".
    eleven_files.push_back(fmt::format("{:02}-{}.yaml", eleven.size(), c));
  }
  // In the second case "final" would sort before "get-user", and one name out of place is enough
  // for all three to be numbered. The positions are two digits wide even for a few requests.
  const std::vector<Case> cases{
      {"already in order", folder("r", {request("Alpha", "https://h.test/"), request("Beta", "https://h.test/")}),
       {"alpha.yaml", "beta.yaml"}},
      {"out of order",
       folder("r", {request("Get user", "https://h.test/"), request("Post item", "https://h.test/"),
                    request("Final", "https://h.test/")}),
       {"01-get-user.yaml", "02-post-item.yaml", "03-final.yaml"}},
      // Sorted over the whole collection: a subfolder's request competes with the top's.
      {"a folder's request sorts before the top's",
       folder("r", {request("Zeta", "https://h.test/")}, {folder("Inner", {request("Alpha", "https://h.test/")})}),
       {"01-zeta.yaml", "inner/02-alpha.yaml"}},
      {"equal names in two folders",
       folder("r", {}, {folder("A", {request("List", "https://h.test/")}), folder("B", {request("List", "https://h.test/")})}),
       {"a/01-list.yaml", "b/02-list.yaml"}},
      {"no requests", folder("r", {}), {}},
      {"eleven requests", folder("r", eleven), eleven_files},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ::corvanite::testing::TempDir dir;
    const SecretVault vault = new_secret_vault(std::make_shared<MemoryCredentialStore>());
    CollectionStore store;
    std::uint32_t count = 0;
    std::vector<std::string> warnings;
    ASSERT_TRUE(write_imported_folder_tree({vault, store, "col-x", dir.path(), CollectionFormat::Yaml, "X"}, dir.path(),
                                           std::nullopt, c.root, count, warnings));
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      // Skips the folder manifests, which are no requests and take no position.
      if (e.is_regular_file() && name != "folder.yaml") files.push_back(fs::relative(e.path(), dir.path()).string());
    }
    // Sorts by file name without the folder, so "inner/02-alpha.yaml" is placed by
    // "02-alpha.yaml". The result is the order across the whole collection, which is what the
    // expected lists give.
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
      return fs::path(a).filename().string() < fs::path(b).filename().string();
    });
    EXPECT_EQ(files, c.files);
  }
}

TEST_F(ImportCommitTest, APostmanCollectionKeepsItsOrderInTheTreeOnDiskAndInTheRunOrder) {
  const std::string path = file("shop.postman_collection.json", R"({
    "info": {"name": "Shop", "schema": "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},
    "item": [
      {"name": "Get user", "request": {"method": "GET", "url": "https://h.test/user"}},
      {"name": "Post item", "request": {"method": "POST", "url": "https://h.test/items"}},
      {"name": "Final", "request": {"method": "GET", "url": "https://h.test/final"}}
    ]})");
  const auto result = commit_import(engine, options({path}, {0}));
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->collection_ids.size(), 1u);
  // Sorted by name, "Final" would come first, so an order that survives cannot come from the
  // alphabet by accident.
  const std::vector<std::string> source{"Get user", "Post item", "Final"};
  for (const auto& collection : clone_collection_list(*engine.collections)) {
    // The list also holds the collection the data folder was seeded with, so the imported one is
    // picked out by its id.
    if (collection.id != result->collection_ids.front()) continue;
    std::vector<std::string> listed, files, run;
    for (const auto& item : collection.requests) {
      listed.push_back(item.name);
      files.push_back(item.file_name);
    }
    for (const auto& item : collect_run_requests(collection.requests, std::nullopt, {})) run.push_back(item.name);
    EXPECT_EQ(listed, source);
    EXPECT_EQ(files, (std::vector<std::string>{"01-get-user.yaml", "02-post-item.yaml", "03-final.yaml"}));
    EXPECT_EQ(run, source);
    // Read back from the folder, as the next start reads it.
    std::vector<std::string> on_disk;
    for (const auto& e : fs::directory_iterator(collection.directory_path)) {
      if (e.path().filename() != "collection.yaml") on_disk.push_back(e.path().filename().string());
    }
    // Directory iteration has no fixed order. After sorting, the names equal `files` only if the
    // order by name is also the order of the source.
    std::sort(on_disk.begin(), on_disk.end());
    EXPECT_EQ(on_disk, files);
    return;
  }
  // Reached only when no collection had the imported id, as the loop returns after checking it;
  // without this line the test would pass having compared nothing.
  FAIL() << "the imported collection is not registered";
}

}  // namespace
}  // namespace corvanite::transfer
