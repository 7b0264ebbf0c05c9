// Start-up: the registry table brings the collections back, and an empty table gets the
// demonstration collection.

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/engine.h"
#include "core/platform/memory_credential_store.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_store.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::read_file_bytes;
using testing::write_file;

std::string golden(const std::string& name) {
  return read_file_bytes(fs::path(CORVANITE_SOURCE_DIR) / "tests/core/storage/collections_fs/data" / name);
}

class CollectionStartup : public ::testing::Test {
 protected:
  CoreEngine start() {
    auto e =
        new_core_engine({.data_dir = dir.path(), .credential_store = keychain, .runtime = {}, .debug_server_port = 0});
    if (!e) throw std::runtime_error(e.error().display());
    return std::move(*e);
  }
  //! The registry table through a connection of its own, as the `sqlite3` tool would.
  void sql(const std::string& statement) {
    SQLite::Database db((dir / "corvanite.db").string(), SQLite::OPEN_READWRITE);
    db.exec(statement);
  }
  static std::vector<std::string> names(const CoreEngine& engine) {
    std::vector<std::string> out;
    for (const auto& c : clone_collection_list(*engine.collections)) out.push_back(c.name);
    return out;
  }
  testing::TempDir dir;
  std::shared_ptr<MemoryCredentialStore> keychain = std::make_shared<MemoryCredentialStore>();
};

TEST_F(CollectionStartup, AFreshDataDirectoryHoldsTheDemoCollection) {
  const fs::path folder = dir / "collections" / "core-echo-api";
  {
    CoreEngine engine = start();
    const auto list = clone_collection_list(*engine.collections);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "col-core-echo-api");
    EXPECT_EQ(list[0].name, "Core Echo API");
    EXPECT_EQ(list[0].directory_path, folder.string());
    ASSERT_EQ(list[0].requests.size(), 1u);
    EXPECT_EQ(list[0].requests[0].id, "req-get-echo");
    EXPECT_EQ(list[0].requests[0].file_name, "get-echo-payload.yaml");
    EXPECT_EQ(read_file_bytes(folder / "collection.yaml"), golden("demo_collection.yaml"));
    EXPECT_EQ(read_file_bytes(folder / "get-echo-payload.yaml"), golden("demo_get_echo_payload.yaml"));
  }
  // A restart lists the same, from the table.
  const auto before = read_file_bytes(folder / "get-echo-payload.yaml");
  {
    CoreEngine engine = start();
    EXPECT_EQ(names(engine), std::vector<std::string>{"Core Echo API"});
    EXPECT_EQ(clone_collection_list(*engine.collections)[0].requests.size(), 1u);
  }
  // An emptied table seeds the demo again, over the folder that is still there.
  sql("DELETE FROM collections_registry");
  {
    CoreEngine engine = start();
    const auto list = clone_collection_list(*engine.collections);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].requests.size(), 1u);
  }
  EXPECT_EQ(read_file_bytes(folder / "get-echo-payload.yaml"), before);
  EXPECT_EQ(read_file_bytes(folder / "collection.yaml"), golden("demo_collection.yaml"));
}

TEST_F(CollectionStartup, RowsLoadOldestFirstAndABrokenOneIsNamedInItsPlace) {
  { start(); }
  write_file(dir / "b" / "collection.yaml", "id: col-b\nname: Bee\n");
  write_file(dir / "c" / "collection.toml", "id = \"col-c\"\nname = \"Sea\"\n");
  write_file(dir / "broken" / "collection.yaml", "id: [\n");
  sql("INSERT INTO collections_registry VALUES ('col-c', 'ws-default', 'Sea', '" + (dir / "c").string() +
      "', 'TOML ', '2030-01-03T00:00:00+00:00')");
  sql("INSERT INTO collections_registry VALUES ('col-broken', 'ws-default', 'Broken', '" + (dir / "broken").string() +
      "', 'yaml', '2030-01-01T00:00:00+00:00')");
  sql("INSERT INTO collections_registry VALUES ('col-b', 'ws-default', 'Bee', '" + (dir / "b").string() +
      "', 'yaml', '2030-01-02T00:00:00+00:00')");
  sql("INSERT INTO collections_registry VALUES ('col-gone', 'ws-default', 'Gone', '" +
      (dir / "gone" / "deep").string() + "', 'yaml', '2030-01-04T00:00:00+00:00')");
  CoreEngine engine = start();
  EXPECT_EQ(names(engine), (std::vector<std::string>{"Core Echo API", "Broken", "Bee", "Sea", "Gone"}));
  ASSERT_EQ(find_collection(*engine.collections, "col-broken").value().unreadable_files.size(), 1u);
  EXPECT_EQ(find_collection(*engine.collections, "col-c").value().format, CollectionFormat::Toml);
  // A folder that is gone is listed so, and not made again.
  EXPECT_FALSE(fs::exists(dir / "gone"));
  EXPECT_TRUE(find_collection(*engine.collections, "col-gone").value().folder_missing);
  EXPECT_TRUE(find_registry_entry(*engine.collections, "col-broken"));

  // Mended, it is read in its place.
  write_file(dir / "broken" / "collection.yaml", "id: col-broken\nname: Mended\n");
  const auto entry = find_registry_entry(*engine.collections, "col-broken").value();
  ASSERT_TRUE(register_collection(*engine.collections, entry.id, entry.workspace_id, entry.name, entry.directory_path,
                                  entry.format));
  EXPECT_EQ(names(engine), (std::vector<std::string>{"Core Echo API", "Mended", "Bee", "Sea", "Gone"}));
  EXPECT_TRUE(find_collection(*engine.collections, "col-broken").value().unreadable_files.empty());
}

// A collection manifest that does not read (a merge left its conflict in it) is named at
// start-up the way any unreadable file is: the collection is listed, empty, with the
// manifest among its unreadable files; nothing is written into it until it is mended.
TEST_F(CollectionStartup, ACollectionWhoseManifestDoesNotReadIsListedWithIt) {
  const std::string conflict_yaml =
      "id: col-merged\n<<<<<<< HEAD\nname: Ours\n=======\nname: Theirs\n>>>>>>> feature\n";
  const std::string conflict_toml =
      "id = \"col-merged\"\n<<<<<<< HEAD\nname = \"Ours\"\n=======\nname = \"Theirs\"\n>>>>>>> feature\n";
  struct Case {
    std::string file, text, format, message;
  };
  const std::vector<Case> cases = {
      {"collection.yaml", conflict_yaml, "yaml", "YAML syntax error in 'collection.yaml' at line 3, column 1: "},
      {"collection.toml", conflict_toml, "toml", "TOML syntax error in 'collection.toml' at line 2, column 1: "},
      {"collection.yaml", "id: col-merged\nname: \xff\n", "yaml",
       "Failed to read collection.yaml: the file's content is not valid UTF-8"},
  };
  { start(); }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const fs::path folder = dir / ("merged-" + c.format + std::to_string(&c - cases.data()));
    write_file(folder / c.file, c.text);
    write_file(folder / "get-a.yaml", "name: A\nurl: https://example.test/a\n");
    sql("DELETE FROM collections_registry WHERE id = 'col-merged'");
    sql("INSERT INTO collections_registry VALUES ('col-merged', 'ws-default', 'Merged', '" + folder.string() + "', '" +
        c.format + "', '2030-01-01T00:00:00+00:00')");
    CoreEngine engine = start();
    EXPECT_EQ(names(engine), (std::vector<std::string>{"Core Echo API", "Merged"}));
    const CollectionSummary merged = find_collection(*engine.collections, "col-merged").value();
    EXPECT_EQ(merged.directory_path, folder.string());
    EXPECT_EQ(merged.format, c.format == "toml" ? CollectionFormat::Toml : CollectionFormat::Yaml);
    EXPECT_TRUE(merged.requests.empty());
    ASSERT_EQ(merged.unreadable_files.size(), 1u);
    EXPECT_EQ(merged.unreadable_files[0].collection_id, "col-merged");
    EXPECT_EQ(merged.unreadable_files[0].file_path, (folder / c.file).string());
    EXPECT_EQ(merged.unreadable_files[0].message.rfind(c.message, 0), 0u) << merged.unreadable_files[0].message;
    // The reply of the collection list carries it.
    EXPECT_NE(serialize_collections_reply(clone_collection_list(*engine.collections)).find("\"unreadable_files\":[{"),
              std::string::npos);

    RequestTabState tab = new_request_tab("tab", "New");
    tab.url = "https://example.test/new";
    auto saved = save_request_in_collection(engine.storage, *engine.collections, "col-merged", std::nullopt, tab,
                                            std::nullopt);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, CoreErrorKind::SerializationError);
    EXPECT_EQ(saved.error().message, c.file + ": " + merged.unreadable_files[0].message);
    EXPECT_FALSE(fs::exists(folder / "new.yaml"));
    EXPECT_FALSE(fs::exists(folder / "new.toml"));
    EXPECT_EQ(read_file_bytes(folder / c.file), c.text);
  }
}

// The registry keys collections by folder too: a second collection created into the
// first one's folder would take that one's row and name, and be gone after a restart.
TEST_F(CollectionStartup, ASecondCollectionIntoAnotherOnesFolderIsRefusedAndBothSurviveARestart) {
  const fs::path alpha_folder = dir / "shared-folder";
  {
    CoreEngine engine = start();
    const auto create = [&](std::string_view name, const fs::path& folder) {
      return create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, name,
                                            folder.string(), CollectionFormat::Yaml);
    };
    ASSERT_TRUE(create("Alpha", alpha_folder));
    const std::string manifest = read_file_bytes(alpha_folder / "collection.yaml");

    struct Case {
      std::string name;
      fs::path folder;
    };
    for (const Case& c : {Case{"Beta", alpha_folder}, Case{"Beta", alpha_folder / "." / ""},
                          Case{"Gamma", dir / "link-to-shared"}}) {
      if (c.name == "Gamma") fs::create_directory_symlink(alpha_folder, c.folder);
      auto refused = create(c.name, c.folder);
      ASSERT_FALSE(refused) << c.folder;
      EXPECT_EQ(refused.error().kind, CoreErrorKind::InvalidConfig);
      EXPECT_NE(refused.error().message.find("already holds the collection 'Alpha' (col-alpha)"), std::string::npos)
          << refused.error().message;
      EXPECT_EQ(read_file_bytes(alpha_folder / "collection.yaml"), manifest);
    }
    // The same collection again (a second name with the same slug) stays as it was: it is
    // renamed in its own manifest.
    auto renamed = create("ALPHA", alpha_folder);
    ASSERT_TRUE(renamed) << renamed.error().display();
    EXPECT_EQ(renamed->id, "col-alpha");
    ASSERT_TRUE(create("Beta", dir / "beta-folder"));
  }
  CoreEngine engine = start();
  EXPECT_EQ(names(engine), (std::vector<std::string>{"Core Echo API", "ALPHA", "Beta"}));
  EXPECT_EQ(find_collection(*engine.collections, "col-alpha").value().directory_path, alpha_folder.string());
}

TEST_F(CollectionStartup, AFailingDemoSeedStopsStartUp) {
  write_file(dir / "collections", "a file where the folder should be");
  auto e =
      new_core_engine({.data_dir = dir.path(), .credential_store = keychain, .runtime = {}, .debug_server_port = 0});
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().kind, CoreErrorKind::StorageError);
}

}  // namespace
}  // namespace corvanite
