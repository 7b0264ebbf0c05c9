// Taking a collection off the list, by a remove or by an open whose first read was refused:
// everything this data folder kept of it goes (registry row and entry, cache, id memory,
// the secrets it named), and the record of the folder its id was registered at stays unless
// the open that made it was undone. (An import rolled back: import_commit_test.cpp.)

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/storage/collection_secret_namers.h"
#include "core/storage/collections_fs/collection_edits.h"
#include "core/storage/collections_fs/collection_id_folders.h"
#include "core/storage/collections_fs/request_id_files.h"
#include "tests/core/storage/collections_fs/edit_fixture.h"
#include "tests/core/storage/database_holder.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

class CollectionForget : public testing::CollectionEditFixture {
 protected:
  static constexpr std::string_view kToken = "auth:req:req-login:bearer.token";

  bool names_token(std::string_view collection_id) {
    for (const std::string& naming : engine.collections->vault->namers->collections_naming(kToken)) {
      if (naming == collection_id) return true;
    }
    return false;
  }

  //! Everything this data folder keeps of the collection while it is listed, or none of it.
  void expect_kept(std::string_view id, bool kept) {
    SCOPED_TRACE(std::string(id) + (kept ? " kept" : " forgotten"));
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM collections_registry WHERE id = '" + std::string(id) + "'"), kept);
    EXPECT_EQ(find_registry_entry(*engine.collections, id).has_value(), kept);
    EXPECT_EQ(find_collection(*engine.collections, id).has_value(), kept);
    EXPECT_EQ(!engine.collections->id_files->files_of(id).empty(), kept);
    EXPECT_EQ(names_token(id), kept);
  }

  //! Whether another folder may still take the id.
  bool id_free_elsewhere(std::string_view id) {
    return collection_id_is_folders(engine.storage, id, (dir / "elsewhere").string()).value();
  }

  //! The manifest no read gets, if any; the reader is set once, before anything is listed,
  //! as the engine's threads read it.
  struct Refusal {
    std::mutex mutex;
    std::optional<fs::path> manifest;
  };
  std::shared_ptr<Refusal> refusal = std::make_shared<Refusal>();

  void SetUp() override {
    engine.collections->read_files = [here = engine.collections->read_files, refusal = refusal](
                                          const fs::path& path, const FileKind& kind) -> FileRead {
      {
        std::lock_guard lock(refusal->mutex);
        if (refusal->manifest && path == *refusal->manifest) {
          return std::unexpected(FileFault{FileFault::Reason::System, EIO, 0, "refused here"});
        }
      }
      return here(path, kind);
    };
  }

  //! The folder's first read refused (its manifest does not read at that moment).
  void refuse_reading(const fs::path& folder) {
    std::lock_guard lock(refusal->mutex);
    refusal->manifest = folder / "collection.yaml";
  }
  void read_everything() {
    std::lock_guard lock(refusal->mutex);
    refusal->manifest.reset();
  }
};

TEST_F(CollectionForget, TakingACollectionOffTheListForgetsWhatThisDataFolderKeptOfIt) {
  // Removed: all of it goes, and its id stays its folder's.
  const CollectionSummary gone = make_collection("Gone", CollectionFormat::Yaml);
  save_request(gone.id, "Login", std::nullopt, "tok-gone");
  expect_kept(gone.id, true);
  ASSERT_TRUE(remove_collection(engine.storage, *engine.collections, gone.id));
  expect_kept(gone.id, false);
  EXPECT_FALSE(id_free_elsewhere(gone.id));

  // A new folder whose first read is refused leaves nothing, not even its id's record.
  const fs::path late = dir / "late";
  write_file(late / "collection.yaml", "id: col-late\nname: Late\n");
  write_file(late / "login.yaml", "id: req-login\nname: Login\nurl: https://example.test/\nauth:\n  type: bearer\n"
                                  "  bearer:\n    token: '$keychain:auth:req:req-login:bearer.token'\n");
  refuse_reading(late);
  const auto create = [&] {
    return create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, "Late", late.string(),
                                          CollectionFormat::Yaml);
  };
  EXPECT_FALSE(create());
  expect_kept("col-late", false);
  EXPECT_TRUE(id_free_elsewhere("col-late"));

  // Opened once, removed, then refused: the record made by the first open stays.
  read_everything();
  ASSERT_TRUE(create());
  expect_kept("col-late", true);
  ASSERT_TRUE(remove_collection(engine.storage, *engine.collections, "col-late"));
  refuse_reading(late);
  EXPECT_FALSE(create());
  expect_kept("col-late", false);
  EXPECT_FALSE(id_free_elsewhere("col-late"));

  // The folder opened again is the same collection.
  read_everything();
  auto again = create();
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->id, "col-late");
}

// A remove while another program holds the database changes nothing: the collection stays
// listed with all of it, and goes once the database lets the remove through.
TEST_F(CollectionForget, ARemoveTheDatabaseRefusesLeavesTheCollectionAsItWas) {
  const CollectionSummary kept = make_collection("Kept", CollectionFormat::Yaml);
  save_request(kept.id, "Login", std::nullopt, "tok-kept");
  engine.storage.db->set_busy_timeout(std::chrono::milliseconds(100));
  {
    testing::DatabaseHolder holder(engine.storage.db_path);
    ASSERT_TRUE(holder.held());
    auto refused = remove_collection(engine.storage, *engine.collections, kept.id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CoreErrorKind::StorageError);
    expect_kept(kept.id, true);
  }
  ASSERT_TRUE(remove_collection(engine.storage, *engine.collections, kept.id));
  expect_kept(kept.id, false);
}

}  // namespace
}  // namespace corvanite
