// Two files that hold one request id are found when the collection is read: a copy made
// beside the first in the same collection takes a new id with copies of its secrets, a
// copy in a collection registered later takes a new id when it names none of the first
// one's secrets and is left out as it is when it does, and the first file keeps its id
// and its entries.

#include <gtest/gtest.h>

#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/collection_sync.h"
#include "core/storage/secret_vault.h"
#include "tests/core/storage/collections_fs/edit_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

class DuplicateRequestIds : public testing::CollectionEditFixture {
 protected:
  const SavedRequestItem* by_file(const CollectionSummary& summary, std::string_view file_name) {
    for (const auto& request : summary.requests) {
      if (request.file_name == file_name) return &request;
    }
    return nullptr;
  }
};

TEST_F(DuplicateRequestIds, ACopyInTheSameCollectionTakesANewIdWithCopiesOfItsSecrets) {
  const CollectionSummary col = make_collection("Copies", CollectionFormat::Yaml);
  const std::string id = save_request(col.id, "Original", std::nullopt, "tok-original");
  const fs::path root(col.directory_path);
  // The file copied by hand (or left by a race, or a move killed half-way).
  testing::write_file(root / "original-copy.yaml", testing::read_file_bytes(root / "original.yaml"));
  ASSERT_EQ(reload_collection_cache(*engine.collections).kind, "updated");
  const CollectionSummary read = find_collection(*engine.collections, col.id).value();
  ASSERT_EQ(read.requests.size(), 2u);
  const SavedRequestItem* original = by_file(read, "original.yaml");
  const SavedRequestItem* copy = by_file(read, "original-copy.yaml");
  ASSERT_TRUE(original && copy);
  // The file first in name order ("original-copy" < "original.yaml") keeps the id.
  EXPECT_EQ(copy->id, id);
  EXPECT_NE(original->id, id);
  EXPECT_EQ(original->auth.bearer.token, "$keychain:auth:req:" + original->id + ":bearer.token");
  EXPECT_EQ(secret("auth:req:" + original->id + ":bearer.token"), "tok-original");
  EXPECT_EQ(secret("auth:req:" + id + ":bearer.token"), "tok-original");
  EXPECT_NE(testing::read_file_bytes(root / "original.yaml").find(original->id), std::string::npos);
}

// A copy in another collection may not use the first one's secrets. One that names none
// takes a new id; one that names them is left as it is (emptying its references would
// lose what the file says) and is listed among the unreadable files, so nothing sends them.
TEST_F(DuplicateRequestIds, ACopyInALaterCollectionTakesANewIdOrIsLeftOutWhenItNamesTheFirstOnesSecrets) {
  const CollectionSummary first = make_collection("First", CollectionFormat::Yaml);
  const std::string id = save_request(first.id, "Owned", std::nullopt, "tok-owned");
  const std::string plain_id = save_request(first.id, "Plain");
  const fs::path elsewhere = dir / "elsewhere";
  testing::write_file(elsewhere / "collection.yaml", "id: col-elsewhere\nname: Elsewhere\n");
  const std::string copied = testing::read_file_bytes(fs::path(first.directory_path) / "owned.yaml");
  testing::write_file(elsewhere / "taken.yaml", copied);
  testing::write_file(elsewhere / "plain.yaml",
                      testing::read_file_bytes(fs::path(first.directory_path) / "plain.yaml"));
  auto later = register_collection(*engine.collections, "col-elsewhere", "ws-default", "Elsewhere", elsewhere,
                                   CollectionFormat::Yaml);
  ASSERT_TRUE(later) << later.error().message;
  ASSERT_EQ(later->requests.size(), 1u);
  EXPECT_EQ(later->requests[0].file_name, "plain.yaml");
  EXPECT_NE(later->requests[0].id, plain_id);
  EXPECT_NE(testing::read_file_bytes(elsewhere / "plain.yaml").find(later->requests[0].id), std::string::npos);

  EXPECT_EQ(testing::read_file_bytes(elsewhere / "taken.yaml"), copied);
  ASSERT_EQ(later->unreadable_files.size(), 1u);
  EXPECT_EQ(later->unreadable_files[0].file_path, (elsewhere / "taken.yaml").string());
  EXPECT_EQ(later->unreadable_files[0].message,
            "Failed to read 'taken.yaml': its id '" + id +
                "' is the id of a request of the collection 'First' (col-first), whose secrets it names; give it an "
                "id of its own");
  // The first collection's request is as it was.
  const CollectionSummary kept = find_collection(*engine.collections, first.id).value();
  ASSERT_EQ(kept.requests.size(), 2u);
  EXPECT_EQ(by_file(kept, "owned.yaml")->id, id);
  EXPECT_EQ(secret("auth:req:" + id + ":bearer.token"), "tok-owned");
  // And a reload leaves the copy as it is too.
  reload_collection_cache(*engine.collections);
  EXPECT_EQ(testing::read_file_bytes(elsewhere / "taken.yaml"), copied);
}

}  // namespace
}  // namespace corvanite
