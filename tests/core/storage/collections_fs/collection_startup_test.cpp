// Start-up: the registry table brings the collections back, and an empty table gets the
// demonstration collection.

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/engine.h"
#include "core/platform/memory_credential_store.h"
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

TEST_F(CollectionStartup, RowsLoadOldestFirstAndABrokenOneIsLeftOut) {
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
  EXPECT_EQ(names(engine), (std::vector<std::string>{"Core Echo API", "Bee", "Sea", "Gone"}));
  EXPECT_EQ(find_collection(*engine.collections, "col-c").value().format, CollectionFormat::Toml);
  EXPECT_TRUE(fs::is_directory(dir / "gone" / "deep"));
  EXPECT_TRUE(find_registry_entry(*engine.collections, "col-broken"));

  // Mended, it comes back at the end.
  write_file(dir / "broken" / "collection.yaml", "id: col-broken\nname: Mended\n");
  const auto entry = find_registry_entry(*engine.collections, "col-broken").value();
  ASSERT_TRUE(register_collection(*engine.collections, entry.id, entry.workspace_id, entry.name, entry.directory_path,
                                  entry.format));
  EXPECT_EQ(names(engine), (std::vector<std::string>{"Core Echo API", "Bee", "Sea", "Gone", "Mended"}));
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
