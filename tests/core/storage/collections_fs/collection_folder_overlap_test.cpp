// A collection's folder tree is its own. A new collection (or a folder taken over as one)
// is refused when its folder is, lies inside or holds another registered collection's
// folder, and nothing is written; folders that already overlap on disk are named at start
// and the files they share are left as they are, start after start; and no delete in one
// of them removes what the other lists.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/platform/memory_credential_store.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/folder_edits.h"
#include "core/storage/collections_fs/request_edits.h"
#include "core/storage/secret_vault.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/keychain_entries.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::read_file_bytes;
using testing::write_file;

class CollectionFolderOverlap : public ::testing::Test {
 protected:
  CoreEngine start() {
    auto e = new_core_engine(
        {.data_dir = root / "data", .credential_store = keychain, .runtime = {}, .debug_server_port = 0});
    if (!e) throw std::runtime_error(e.error().display());
    return std::move(*e);
  }

  //! A statement on the registry table through a connection of its own, as the `sqlite3`
  //! tool would run it.
  void sql(const std::string& statement) {
    SQLite::Database db((root / "data" / "corvanite.db").string(), SQLite::OPEN_READWRITE);
    db.exec(statement);
  }

  //! Every entry below `root` with the bytes of each file; folders end in "/", links in "@".
  static std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      const std::string rel = it->path().lexically_relative(root).generic_string();
      if (it->is_symlink()) {
        out[rel + "@"] = fs::read_symlink(it->path()).string();
        it.disable_recursion_pending();
      } else if (it->is_directory()) {
        out[rel + "/"] = "";
      } else {
        out[rel] = read_file_bytes(it->path());
      }
    }
    return out;
  }

  static std::vector<std::string> registry_rows(const CoreEngine& engine) {
    std::vector<std::string> out;
    auto guard = lock_db(engine.storage).value();
    SQLite::Statement q(guard.db(), "SELECT id || ' ' || directory_path FROM collections_registry ORDER BY id");
    while (q.executeStep()) out.push_back(q.getColumn(0).getString());
    return out;
  }

  static const SavedRequestItem* by_name(const CollectionSummary& collection, std::string_view name) {
    for (const auto& request : collection.requests) {
      if (request.name == name) return &request;
    }
    return nullptr;
  }

  //! Saves a request with a Basic password or a Bearer token typed in plain text, or
  //! without a secret.
  static void save(const CoreEngine& engine, const std::string& collection_id, std::string_view name,
                   std::optional<std::string_view> folder, AuthType type, std::string_view secret) {
    RequestTabState tab = new_request_tab("tab", std::string(name));
    tab.url = "https://example.test/" + std::string(name);
    tab.auth.type = type;
    if (type == AuthType::Basic) {
      tab.auth.basic.username = "user";
      tab.auth.basic.password = std::string(secret);
    } else if (type == AuthType::Bearer) {
      tab.auth.bearer.token = std::string(secret);
    }
    auto saved = save_request_in_collection(engine.storage, *engine.collections, collection_id, std::nullopt, tab,
                                            folder);
    ASSERT_TRUE(saved) << saved.error().message;
  }

  //! The collection "Outer" in `outer/` with the request "Own" at its root and "Shared
  //! Basic", "Shared Bearer" and "Shared Plain" in its folder `sub`, and "Inner" registered by hand in
  //! `outer/sub` (as a registry from before such folders were refused holds it), created
  //! before Outer or after it.
  void lay_out_overlap(bool inner_first) {
    {
      CoreEngine engine = start();
      auto outer = create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, "Outer",
                                                  outer_dir().string(), CollectionFormat::Yaml);
      ASSERT_TRUE(outer) << outer.error().message;
      save(engine, outer->id, "Own", std::nullopt, AuthType::Bearer, "own-token");
      save(engine, outer->id, "Shared Basic", "sub", AuthType::Basic, "basic-secret");
      save(engine, outer->id, "Shared Bearer", "sub", AuthType::Bearer, "bearer-secret");
      save(engine, outer->id, "Shared Plain", "sub", AuthType::None, "");
    }
    write_file(outer_dir() / "sub" / "collection.yaml", "id: col-inner\nname: Inner\nformat: yaml\n");
    sql("INSERT INTO collections_registry (id, workspace_id, name, directory_path, format, created_at) VALUES "
        "('col-inner', 'ws-default', 'Inner', '" +
        (outer_dir() / "sub").string() + "', 'yaml', '" +
        (inner_first ? "2000-01-01T00:00:00+00:00" : "2999-01-01T00:00:00+00:00") + "')");
  }

  fs::path outer_dir() const { return root / "outer"; }

  std::string secret(std::string_view id) {
    auto value = testing::any_entry_value(*keychain, id);
    return value ? *value : "<none>";
  }

  testing::TempDir dir;
  fs::path root = dir.path();  //!< the data folder and the collections of one test (or of one round)
  std::shared_ptr<MemoryCredentialStore> keychain = std::make_shared<MemoryCredentialStore>();
};

TEST_F(CollectionFolderOverlap, ANewCollectionInsideAroundOrAtAnotherOnesFolderIsRefusedNamingItAndWritesNothing) {
  const fs::path work = root / "work";
  CoreEngine engine = start();
  auto outer = create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, "Outer",
                                              (work / "outer").string(), CollectionFormat::Yaml);
  ASSERT_TRUE(outer) << outer.error().message;
  save(engine, outer->id, "Inside", "sub", AuthType::Bearer, "token");
  // A checkout that happens to lie inside Outer: taking it over would make it Inner.
  write_file(work / "outer" / "checkout" / "collection.yaml", "id: col-checkout\nname: Checkout\nformat: yaml\n");
  fs::create_directory_symlink(work / "outer", work / "link-to-outer");
  fs::create_directory_symlink(work, root / "link-to-work");
  // The list as the disk now has it, so that the watcher's reload of these writes, however
  // late it comes, lists the same.
  ASSERT_TRUE(refresh_collection_and_list(*engine.collections, find_collection(*engine.collections, outer->id).value()));

  struct Case {
    std::string what;
    std::string name;
    std::string folder;
    std::string refusal;  //!< empty: the collection is made
  };
  const std::string outer_named = "the collection 'Outer' (col-outer)";
  const std::vector<Case> cases{
      {"inside, a folder of it", "Inner", (work / "outer" / "sub").string(), "lies inside " + outer_named},
      {"inside, not made yet", "Inner", (work / "outer" / "new" / "deeper").string(), "lies inside " + outer_named},
      {"inside, a checkout taken over", "Checkout", (work / "outer" / "checkout").string(),
       "lies inside " + outer_named},
      {"inside, through a link", "Inner", (work / "link-to-outer" / "sub").string(), "lies inside " + outer_named},
      {"around", "Parent", work.string(), "holds " + outer_named},
      {"around, through a link", "Parent", (root / "link-to-work").string(), "holds " + outer_named},
      {"at, with a trailing slash", "Other", (work / "outer").string() + "/", "already holds " + outer_named},
      {"at, through ..", "Other", (work / "outer" / "sub" / "..").string(), "already holds " + outer_named},
      {"beside it, with the same name at the start", "Outer Two", (work / "outer-2").string(), ""},
      {"beside it, a name that starts with it", "Outerwear", (work / "outerwear").string(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto files = snapshot(work);
    const auto rows = registry_rows(engine);
    const auto listed = clone_collection_list(*engine.collections);
    auto created = create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, c.name,
                                                  c.folder, CollectionFormat::Yaml);
    if (c.refusal.empty()) {
      ASSERT_TRUE(created) << created.error().message;
      EXPECT_EQ(created->directory_path, c.folder);
      continue;
    }
    ASSERT_FALSE(created) << created->directory_path;
    EXPECT_EQ(created.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_NE(created.error().message.find(c.refusal), std::string::npos) << created.error().message;
    EXPECT_NE(created.error().message.find("choose another folder"), std::string::npos) << created.error().message;
    EXPECT_EQ(snapshot(work), files);
    EXPECT_EQ(registry_rows(engine), rows);
    EXPECT_EQ(clone_collection_list(*engine.collections), listed);
  }
}

// Two collections registered one inside the other (a table from before such folders were
// refused): each start names them and leaves every file as it is. The repair of duplicate
// ids would otherwise give the shared files new ids at every start and empty their secret
// references, taking the secret from both.
TEST_F(CollectionFolderOverlap, AStartThatFindsOverlappingFoldersNamesThemAndLeavesTheSharedFilesAsTheyAre) {
  for (const bool inner_first : {false, true}) {
    SCOPED_TRACE(inner_first ? "Inner registered first" : "Outer registered first");
    root = dir / (inner_first ? "inner-first" : "outer-first");
    keychain = std::make_shared<MemoryCredentialStore>();
    lay_out_overlap(inner_first);
    const auto files = snapshot(outer_dir());
    std::map<std::string, std::string> ids;  // request name -> id, as Outer's last save gave it
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "first start" : "second start");
      auto log = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
      const auto previous = spdlog::default_logger();
      spdlog::set_default_logger(std::make_shared<spdlog::logger>("overlap", log));
      CoreEngine engine = start();
      spdlog::set_default_logger(previous);

      EXPECT_EQ(snapshot(outer_dir()), files);
      bool named = false;
      for (const auto& line : log->last_formatted()) {
        named = named || (line.find("'Outer' (col-outer)") != std::string::npos &&
                          line.find("'Inner' (col-inner)") != std::string::npos);
      }
      EXPECT_TRUE(named);

      const CollectionSummary outer = find_collection(*engine.collections, "col-outer").value();
      const CollectionSummary inner = find_collection(*engine.collections, "col-inner").value();
      EXPECT_TRUE(outer.unreadable_files.empty());
      EXPECT_TRUE(inner.unreadable_files.empty());
      ASSERT_EQ(outer.requests.size(), 4u);
      ASSERT_EQ(inner.requests.size(), 3u);
      for (const std::string name : {"Shared Basic", "Shared Bearer", "Shared Plain"}) {
        const SavedRequestItem* in_outer = by_name(outer, name);
        const SavedRequestItem* in_inner = by_name(inner, name);
        ASSERT_TRUE(in_outer && in_inner) << name;
        EXPECT_EQ(in_outer->id, in_inner->id);
        if (round == 0) ids[name] = in_outer->id;
        EXPECT_EQ(in_outer->id, ids[name]);
      }
      const SavedRequestItem& basic = *by_name(inner, "Shared Basic");
      EXPECT_EQ(basic.auth.basic.password, "$keychain:auth:req:" + basic.id + ":basic.password");
      EXPECT_EQ(secret("auth:req:" + basic.id + ":basic.password"), "basic-secret");
      const SavedRequestItem& bearer = *by_name(inner, "Shared Bearer");
      EXPECT_EQ(bearer.auth.bearer.token, "$keychain:auth:req:" + bearer.id + ":bearer.token");
      EXPECT_EQ(secret("auth:req:" + bearer.id + ":bearer.token"), "bearer-secret");
    }
  }
}

// Outer's folder `sub` is Inner's whole folder. Deleting it, or a file in it, from either
// side is refused before anything changes: removing it would leave Inner listed with its
// files gone, and the keychain entries of its requests (the same ids) would go with them.
TEST_F(CollectionFolderOverlap, ADeleteInOneOfTwoOverlappingCollectionsLeavesWhatTheOtherListsInPlace) {
  lay_out_overlap(false);
  CoreEngine engine = start();
  CollectionStore& store = *engine.collections;
  const CollectionSummary outer = find_collection(store, "col-outer").value();
  const CollectionSummary inner = find_collection(store, "col-inner").value();
  const std::string shared_id = by_name(inner, "Shared Basic")->id;
  ASSERT_TRUE(create_folder(store, outer.id, std::nullopt, "Other"));
  ASSERT_TRUE(create_folder(store, outer.id, std::string("sub"), "Deeper"));
  ASSERT_TRUE(refresh_collection_and_list(store, inner));
  const auto files = snapshot(outer_dir());
  const std::size_t keys = keychain->size();

  struct Case {
    std::string what;
    std::function<Status()> edit;
    std::string refusal;
  };
  const auto status = [](auto result) -> Status {
    if (!result) return std::unexpected(result.error());
    return {};
  };
  const std::string outer_dir_text = outer_dir().string();
  const std::vector<Case> cases{
      {"delete_folder of sub in Outer", [&] { return status(delete_folder(engine.storage, store, outer.id, "sub")); },
       "'" + outer_dir_text + "/sub' is the folder of the collection 'Inner' (col-inner); it was left in place"},
      {"move_folder of sub in Outer",
       [&] { return status(move_folder(engine.storage, store, outer.id, "sub", std::string("other"))); },
       "is the folder of the collection 'Inner' (col-inner)"},
      {"delete_folder of a folder inside Inner, from Outer",
       [&] { return status(delete_folder(engine.storage, store, outer.id, "sub/deeper")); },
       "also belongs to the collection 'Inner' (col-inner)"},
      {"delete_folder of a folder inside Inner, from Inner",
       [&] { return status(delete_folder(engine.storage, store, inner.id, "deeper")); },
       "also belongs to the collection 'Outer' (col-outer)"},
      {"delete_request of a shared file in Outer",
       [&] { return status(delete_request(engine.storage, store, outer.id, shared_id)); },
       "also belongs to the collection 'Inner' (col-inner)"},
      {"delete_request of a shared file in Inner",
       [&] { return status(delete_request(engine.storage, store, inner.id, shared_id)); },
       "also belongs to the collection 'Outer' (col-outer)"},
      {"move_request of a shared file out of Inner",
       [&] { return status(move_request(engine.storage, store, inner.id, shared_id, outer.id, std::nullopt)); },
       "also belongs to the collection 'Outer' (col-outer)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Status edited = c.edit();
    ASSERT_FALSE(edited);
    EXPECT_EQ(edited.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_NE(edited.error().message.find(c.refusal), std::string::npos) << edited.error().message;
    EXPECT_EQ(snapshot(outer_dir()), files);
    EXPECT_EQ(keychain->size(), keys);
    EXPECT_EQ(secret("auth:req:" + shared_id + ":basic.password"), "basic-secret");
    const CollectionSummary still = find_collection(store, "col-inner").value();
    EXPECT_EQ(still.requests.size(), 3u);
  }

  // What only Outer lists is Outer's to delete.
  const std::string own_id = by_name(outer, "Own")->id;
  auto deleted = delete_request(engine.storage, store, outer.id, own_id);
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_FALSE(fs::exists(outer_dir() / "own.yaml"));
  EXPECT_EQ(find_collection(store, "col-inner").value().requests.size(), 3u);
}

}  // namespace
}  // namespace corvanite
