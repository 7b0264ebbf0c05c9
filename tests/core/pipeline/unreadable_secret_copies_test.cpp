// Copies made on a keychain where the secrets they copy do not read. The copy neither
// shares the source's keychain entry nor goes empty: it names an entry of its own, which
// the keychain that holds the source fills at its next start, so that there the copy
// sends what the source sends.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/pipeline/execute.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/folder_edits.h"
#include "core/storage/collections_fs/request_edits.h"
#include "core/storage/database.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/two_keychains.h"

namespace corvanite::pipeline {
namespace {

using corvanite::testing::TwoKeychains;

class UnreadableCopies : public TwoKeychains {
 protected:
  //! On keychain A: collection "Api" with the folder "f1" (Bearer "folder-token") holding
  //! the request "Get" (Bearer "request-token").
  void save_collection_on_a() {
    open(a);
    auto created = create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, "Api",
                                                  std::nullopt, CollectionFormat::Yaml);
    ASSERT_TRUE(created) << created.error().display();
    collection_id = created->id;
    ASSERT_TRUE(create_folder(*engine.collections, collection_id, std::nullopt, "F1"));
    AuthConfig folder_auth;
    folder_auth.type = AuthType::Bearer;
    folder_auth.bearer.token = "folder-token";
    ASSERT_TRUE(set_folder_auth(engine.storage, *engine.collections, collection_id, "f1", folder_auth));
    RequestTabState tab = new_request_tab("tab-1", "Get");
    tab.url = "http://127.0.0.1:9/unused";
    tab.auth.type = AuthType::Bearer;
    tab.auth.bearer.token = "request-token";
    auto saved = save_request_in_collection(engine.storage, *engine.collections, collection_id, std::nullopt, tab,
                                            std::string_view("f1"));
    ASSERT_TRUE(saved) << saved.error().display();
    request_id = request_named("Get").id;
  }
  CollectionSummary collection() {
    for (auto& each : clone_collection_list(*engine.collections)) {
      if (each.id == collection_id) return each;
    }
    throw std::runtime_error("no collection " + collection_id);
  }
  SavedRequestItem request_named(std::string_view name, std::optional<std::string> folder = "f1") {
    for (auto& each : collection().requests) {
      if (each.name == name && each.folder_path == folder) return each;
    }
    throw std::runtime_error("no request " + std::string(name));
  }
  static std::string authorization_of(const HttpExecutionResult& result) {
    for (const auto& row : result.request_headers) {
      if (row.key == "authorization" || row.key == "Authorization") return row.value;
    }
    return "";
  }
  //! The Authorization header that the saved request sends to the test server.
  std::string sent_authorization(const SavedRequestItem& request) {
    RequestTabState tab = saved_request_to_tab(request);
    tab.url = fast_ok_url();
    auto result = corvanite::testing::run_sync(*engine.runtime, run_request_boxed(engine, {}, tab));
    if (!result) return "error: " + result.error().display();
    return authorization_of(*result);
  }
  long long copies_waiting() {
    auto guard = lock_db(engine.storage);
    if (!guard) throw std::runtime_error(guard.error().display());
    return guard->db().execAndGet("SELECT count(*) FROM secret_slot_journal WHERE state LIKE 'copy-of:%'").getInt64();
  }

  std::string collection_id;
  std::string request_id;
};

TEST_F(UnreadableCopies, ARequestAndAFolderCopiedWhereTheirTokensDoNotReadSendThemOnTheirOwnKeychain) {
  save_collection_on_a();
  EXPECT_EQ(sent_authorization(request_named("Get")), "Bearer request-token");

  open(b);
  auto duplicated = duplicate_request(engine.storage, *engine.collections, collection_id, request_id);
  ASSERT_TRUE(duplicated) << duplicated.error().display();
  const SavedRequestItem copy = request_named("Get Copy");
  EXPECT_EQ(copy.id, duplicated->second);
  EXPECT_EQ(copy.auth.bearer.token, "$keychain:auth:req:" + copy.id + ":bearer.token");
  auto folder_copied = duplicate_folder(engine.storage, *engine.collections, collection_id, "f1");
  ASSERT_TRUE(folder_copied) << folder_copied.error().display();
  const SavedRequestItem in_folder_copy = request_named("Get", "f1-copy");
  EXPECT_EQ(in_folder_copy.auth.bearer.token, "$keychain:auth:req:" + in_folder_copy.id + ":bearer.token");
  const std::vector<CollectionFolder> folders = collection().folders;
  auto folder = std::ranges::find(folders, "f1-copy", &CollectionFolder::relative_path);
  ASSERT_NE(folder, folders.end());
  ASSERT_TRUE(folder->auth);
  EXPECT_EQ(folder->auth->bearer.token, "$keychain:auth:folder:" + collection_id + ":f1-copy:bearer.token");
  // The request's copy, then in the folder's copy its token and its two requests.
  EXPECT_EQ(copies_waiting(), 4);
  // Here none of them reads: the send says so, as the source's does.
  EXPECT_TRUE(sent_authorization(copy).starts_with("error: ")) << sent_authorization(copy);
  EXPECT_TRUE(sent_authorization(request_named("Get")).starts_with("error: "));

  open(a);
  EXPECT_EQ(copies_waiting(), 0);
  EXPECT_EQ(sent_authorization(request_named("Get Copy")), "Bearer request-token");
  EXPECT_EQ(sent_authorization(request_named("Get", "f1-copy")), "Bearer request-token");
  EXPECT_EQ(sent_authorization(request_named("Get")), "Bearer request-token");
  RequestTabState inheriting = saved_request_to_tab(request_named("Get", "f1-copy"));
  inheriting.auth = AuthConfig{};  // inherits the copied folder's token
  inheriting.url = fast_ok_url();
  auto sent = corvanite::testing::run_sync(*engine.runtime, run_request_boxed(engine, {}, inheriting));
  ASSERT_TRUE(sent) << sent.error().display();
  EXPECT_EQ(authorization_of(*sent), "Bearer folder-token");
}

// A folder moved where its token does not read keeps it: at the new path on the keychain
// that holds it.
TEST_F(UnreadableCopies, AFolderMovedWhereItsTokenDoesNotReadKeepsItOnItsOwnKeychain) {
  save_collection_on_a();
  ASSERT_TRUE(create_folder(*engine.collections, collection_id, std::nullopt, "G"));

  open(b);
  auto moved = move_folder(engine.storage, *engine.collections, collection_id, "f1", std::string("g"));
  ASSERT_TRUE(moved) << moved.error().display();

  open(a);
  const std::vector<CollectionFolder> folders = collection().folders;
  auto folder = std::ranges::find(folders, "g/f1", &CollectionFolder::relative_path);
  ASSERT_NE(folder, folders.end());
  ASSERT_TRUE(folder->auth);
  RequestTabState inheriting = saved_request_to_tab(request_named("Get", "g/f1"));
  inheriting.auth = AuthConfig{};
  inheriting.url = fast_ok_url();
  auto sent = corvanite::testing::run_sync(*engine.runtime, run_request_boxed(engine, {}, inheriting));
  ASSERT_TRUE(sent) << sent.error().display();
  EXPECT_EQ(authorization_of(*sent), "Bearer folder-token");
}

}  // namespace
}  // namespace corvanite::pipeline
