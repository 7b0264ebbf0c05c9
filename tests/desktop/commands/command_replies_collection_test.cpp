// The real commands through the dispatcher (command_replies_fixture.h): collections on disk: sync, the summaries, edits.

#include <gtest/gtest.h>

#include "core/models/request_tab.h"
#include "tests/desktop/commands/command_replies_fixture.h"

namespace corvanite::desktop {
namespace {

// A reply carries one of three keys: "ok", "error" when the command ran and failed, or "refused"
// when its arguments could not be read. The collection count of 1 holds because nothing has been
// created yet in this test.
TEST_F(CommandRepliesTest, CollectionSyncFamily) {
  auto reloaded = call("reload_collections", json::object());
  ASSERT_TRUE(reloaded.contains("ok")) << reloaded.dump();
  EXPECT_EQ(reloaded["ok"]["kind"], "updated");
  EXPECT_EQ(reloaded["ok"]["message"], "Collections synchronized with disk");
  EXPECT_EQ(reloaded["ok"]["collections"].size(), 1u);  // the demonstration collection
  // A json value in the last place spells out the whole expected reply, while a bare string such
  // as "refused" names just its key. The subscription takes a channel string, so the number 5 is
  // refused before the command runs.
  const ReplyCase cases[] = {
      {"subscribe_collection_watcher", {{"onEvent", "__CHANNEL__:1"}}, json({{"ok", nullptr}})},
      {"subscribe_collection_watcher", {{"onEvent", 5}}, "refused"},
  };
  expect_replies(cases);
}

// The steps build on one another: the collection created here receives the saved request, and the
// final listing counts both. Reordering them changes the expected sizes and ids.
TEST_F(CommandRepliesTest, CollectionCommandsAnswerWithSummaries) {
  // The command knows no "ignored" argument and still answers, so surplus keys are not a reason to
  // refuse a call.
  auto listed = call("list_collections", {{"ignored", 1}});
  ASSERT_TRUE(listed.contains("ok")) << listed.dump();
  ASSERT_EQ(listed["ok"].size(), 1u);  // the demonstration collection
  EXPECT_EQ(listed["ok"][0]["id"], "col-core-echo-api");
  EXPECT_EQ(listed["ok"][0]["network"], nullptr);
  EXPECT_EQ(listed["ok"][0]["auth"], nullptr);
  EXPECT_EQ(listed["ok"][0]["requests"][0]["folder_path"], nullptr);

  // The id is derived from the name: "Replies API" becomes "col-replies-api", which the save calls
  // below use literally.
  auto created = call("create_collection", {{"name", "Replies API"}, {"format", "toml"}});
  ASSERT_TRUE(created.contains("ok")) << created.dump();
  EXPECT_EQ(created["ok"]["id"], "col-replies-api");
  EXPECT_EQ(created["ok"]["format"], "toml");
  // Comparing the keys as a vector pins their order as well as their set. The expected order is
  // not alphabetical ("id", "workspace_id", "name"), so the json type has to keep insertion order
  // for this to pass.
  std::vector<std::string> keys;
  for (auto it = created["ok"].begin(); it != created["ok"].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "workspace_id", "name", "directory_path", "format", "folders",
                                            "requests", "network", "auth"}));
  // A name of nothing but spaces counts as empty. It is well-typed, so the command itself answers
  // with InvalidConfig instead of a refusal; the null directoryPath is accepted on the way.
  EXPECT_EQ(call("create_collection", {{"name", "   "}, {"directoryPath", nullptr}, {"format", "yaml"}}),
            json::parse(R"({"error":{"kind":"InvalidConfig","message":"Collection name cannot be empty"}})"));
  // Variant names are matched by exact case: "toml" worked above, "TOML" does not, and the refusal
  // lists the accepted spellings.
  EXPECT_EQ(call("create_collection", {{"name", "X"}, {"format", "TOML"}}),
            json({{"refused", "invalid args `format` for command `create_collection`: unknown variant `TOML`, "
                              "expected `yaml` or `toml`"}}));
  // A null format does not fall back to a default. Looking at the first key alone checks the
  // outcome without fixing the wording.
  EXPECT_EQ(call("create_collection", {{"name", "X"}, {"format", nullptr}}).begin().key(), "refused");

  RequestTabState tab = new_request_tab("tab-1", "Get User");
  tab.url = "https://example.test/users/1";
  tab.auth.type = AuthType::Bearer;
  tab.auth.bearer.token = "reply-token";
  // The tab goes through the application's own serializer and is parsed again, so the command
  // receives the same field names and layout the program writes.
  const json tab_json = json::parse(reader::to_json(tab).dump());
  // With a null requestId the tab is stored as a new request, whose id comes from the tab name:
  // "Get User" gives "req-get-user".
  auto saved = call("save_collection_request", {{"collectionId", "col-replies-api"}, {"requestId", nullptr},
                                                {"tab", tab_json}, {"folderPath", "users"}});
  ASSERT_TRUE(saved.contains("ok")) << saved.dump();
  ASSERT_EQ(saved["ok"]["requests"].size(), 1u);
  EXPECT_EQ(saved["ok"]["requests"][0]["id"], "req-get-user");
  EXPECT_EQ(saved["ok"]["requests"][0]["folder_path"], "users");
  // The plain token "reply-token" must not come back. The reply holds a reference built from the
  // request id and the path of the field, here "bearer.token".
  EXPECT_EQ(saved["ok"]["requests"][0]["auth"]["bearer"]["token"], "$keychain:auth:req:req-get-user:bearer.token");
  // The compact form: sections at their defaults are left out.
  EXPECT_EQ(saved["ok"]["requests"][0]["auth"],
            json::parse(R"({"type":"bearer","bearer":{"token":"$keychain:auth:req:req-get-user:bearer.token",)"
                        R"("prefix":"Bearer"}})"));
  // No folder was created beforehand; saving into "users" is enough to make it appear in the
  // collection's folder list.
  ASSERT_EQ(saved["ok"]["folders"].size(), 1u);
  EXPECT_EQ(saved["ok"]["folders"][0]["id"], "folder-users");

  // requestId is left out here rather than null, and the call still gets as far as looking up the
  // collection, so the key is optional.
  EXPECT_EQ(call("save_collection_request", {{"collectionId", "col-none"}, {"tab", tab_json}}),
            json::parse(R"({"error":{"kind":"NotFound","message":"Collection 'col-none' not found"}})"));
  // "../up" is a valid string, so it passes argument reading and is rejected by the command, which
  // keeps saved requests from landing above the collection.
  EXPECT_EQ(call("save_collection_request", {{"collectionId", "col-replies-api"}, {"tab", tab_json},
                                             {"folderPath", "../up"}}),
            json::parse(R"({"error":{"kind":"InvalidConfig","message":"Invalid folder path '../up'"}})"));
  // Arguments are read in order: with both `tab` and `folderPath` bad, only `tab` is named.
  auto refused = call("save_collection_request", {{"collectionId", "col-replies-api"}, {"tab", 5}, {"folderPath", 7}});
  // rfind with position 0 is a prefix test: it can match at the very start and nowhere else, so
  // `tab` must be the argument the message names first.
  ASSERT_EQ(refused.begin().key(), "refused");
  EXPECT_EQ(refused["refused"].get<std::string>().rfind("invalid args `tab`", 0), 0u) << refused.dump();

  // A fresh listing shows that the save reached the shared state and not just its own reply. The
  // demonstration collection stays first and the new one follows it.
  auto relisted = call("list_collections", json::object());
  ASSERT_EQ(relisted["ok"].size(), 2u);
  EXPECT_EQ(relisted["ok"][1]["requests"][0]["name"], "Get User");
}

// One collection goes through its edits in a fixed order. The folder "users" made early on is the
// target of the network, auth and move steps, and deleting it near the end takes its contents
// along.
TEST_F(CommandRepliesTest, CollectionEditFamily) {
  auto created = call("create_collection", {{"name", "Edits API"}, {"format", "yaml"}});
  ASSERT_TRUE(created.contains("ok")) << created.dump();
  const std::string col = created["ok"]["id"];
  const std::filesystem::path root = created["ok"]["directory_path"].get<std::string>();
  RequestTabState tab = new_request_tab("tab-edit", "Get Item");
  tab.url = "https://example.test/items/1";
  ASSERT_TRUE(call("save_collection_request", {{"collectionId", col}, {"tab", json::parse(reader::to_json(tab).dump())}})
                  .contains("ok"));
  // Finds one item of the collection under test in a reply whose "ok" is an array of collections.
  // Folders are matched by relative_path, other items by id. A miss returns null, and indexing
  // that by key gives null again instead of throwing, so a lost item shows up as null against,
  // say, "Users".
  auto find_in = [&](const json& reply, const std::string& key, const std::string& value) -> json {
    for (const auto& c : reply["ok"]) {
      if (c["id"] != col) continue;
      for (const auto& item : c[key])
        if (item[key == "folders" ? "relative_path" : "id"] == value) return item;
    }
    return nullptr;
  };
  AuthConfig bearer = default_auth_config();
  bearer.type = AuthType::Bearer;
  bearer.bearer.token = "edit-token";
  const json auth = json::parse(reader::to_json(bearer).dump());
  NetworkSettings settings;
  // 4321 is the marker looked for after the network is set and again after a refused change.
  settings.timeout_ms = 4321;
  const json network = json::parse(reader::to_json(settings).dump());

  // create_folder needs no parentPath; `parentPath` is read before the missing `name`.
  auto made = call("create_folder", {{"collectionId", col}, {"name", "Users"}});
  ASSERT_TRUE(made.contains("ok")) << made.dump();
  // The name keeps its capital while the path is "users"; the commands below address the folder by
  // path.
  EXPECT_EQ(find_in(made, "folders", "users")["name"], "Users");
  EXPECT_EQ(call("create_folder", {{"collectionId", col}, {"parentPath", 3}}).begin().key(), "refused");
  // With a readable parentPath the next argument is reached, so this time the missing `name` is
  // what gets reported.
  EXPECT_EQ(call("create_folder", {{"collectionId", col}, {"parentPath", "users"}}),
            json({{"refused", "invalid args `name` for command `create_folder`: command create_folder missing "
                              "required key name"}}));
  // Renaming changes the displayed name and leaves the path alone: the calls after this one still
  // find the folder as "users", not "people".
  EXPECT_EQ(call("rename_folder", {{"collectionId", col}, {"folderPath", "users"}, {"newName", "People"}}).begin().key(),
            "ok");

  // Network: set, a string refused without clearing, an absent key clears.
  auto with_network = call("set_folder_network", {{"collectionId", col}, {"folderPath", "users"}, {"network", network}});
  ASSERT_TRUE(with_network.contains("ok")) << with_network.dump();
  EXPECT_EQ(find_in(with_network, "folders", "users")["network"]["timeout_ms"], 4321);
  EXPECT_EQ(call("set_folder_network", {{"collectionId", col}, {"folderPath", "users"}, {"network", "fast"}})
                .begin()
                .key(),
            "refused");
  // The refused reply holds no collections, so the stored value is read back through a new
  // listing.
  EXPECT_EQ(find_in(call("list_collections", json::object()), "folders", "users")["network"]["timeout_ms"], 4321);
  // A missing `folderPath` is reported before `network` is read.
  EXPECT_EQ(call("set_folder_network", {{"collectionId", col}, {"network", "fast"}}),
            json({{"refused", "invalid args `folderPath` for command `set_folder_network`: command set_folder_network "
                              "missing required key folderPath"}}));
  auto cleared = call("set_folder_network", {{"collectionId", col}, {"folderPath", "users"}});
  ASSERT_TRUE(cleared.contains("ok")) << cleared.dump();
  EXPECT_EQ(find_in(cleared, "folders", "users")["network"], nullptr);

  // An object sets the auth or network, a null or absent key is accepted too, and a string is
  // refused. The last row leaves `auth` out and names an unknown collection, so the lookup is what
  // fails.
  const ReplyCase auth_cases[] = {
      {"set_folder_auth", {{"collectionId", col}, {"folderPath", "users"}, {"auth", auth}}, "ok"},
      {"set_folder_auth", {{"collectionId", col}, {"folderPath", "users"}, {"auth", "bearer"}}, "refused"},
      {"set_folder_auth", {{"collectionId", col}, {"folderPath", "users"}, {"auth", nullptr}}, "ok"},
      {"set_collection_auth", {{"collectionId", col}, {"auth", auth}}, "ok"},
      {"set_collection_auth", {{"collectionId", col}}, "ok"},
      {"set_collection_network", {{"collectionId", col}, {"network", network}}, "ok"},
      {"set_collection_network", {{"collectionId", col}, {"network", "fast"}}, "refused"},
      {"set_collection_network", {{"collectionId", col}, {"network", nullptr}}, "ok"},
      {"set_folder_auth", {{"collectionId", "col-none"}, {"folderPath", "users"}},
       json::parse(R"({"error":{"kind":"NotFound","message":"Collection 'col-none' not found"}})")},
  };
  expect_replies(auth_cases);

  // A numeric target folder is refused and moves nothing.
  EXPECT_EQ(call("move_request", {{"collectionId", col}, {"requestId", "req-get-item"}, {"targetCollectionId", col},
                                  {"targetFolder", 5}})
                .begin()
                .key(),
            "refused");
  // The request file is named after the request, with the extension of the collection's format.
  // Finding it still directly under the root shows that the refused call moved nothing.
  EXPECT_TRUE(std::filesystem::exists(root / "get-item.yaml"));
  auto moved = call("move_request", {{"collectionId", col}, {"requestId", "req-get-item"},
                                     {"targetCollectionId", col}, {"targetFolder", "users"}});
  ASSERT_TRUE(moved.contains("ok")) << moved.dump();
  // Moving within the collection keeps the request id, which the duplicate call below relies on.
  EXPECT_EQ(find_in(moved, "requests", "req-get-item")["folder_path"], "users");

  auto copied = call("duplicate_request", {{"collectionId", col}, {"requestId", "req-get-item"}});
  ASSERT_TRUE(copied.contains("ok")) << copied.dump();
  // This command answers with a pair instead of a plain list: the collections first, then the id
  // of the copy. The assertions guard the indexing and the string conversion that follow.
  ASSERT_TRUE(copied["ok"].is_array());
  ASSERT_EQ(copied["ok"].size(), 2u);
  ASSERT_TRUE(copied["ok"][1].is_string());
  const std::string copy_id = copied["ok"][1];
  // find_in expects the collections under "ok", so the first half of the pair is wrapped again
  // before the lookup.
  EXPECT_EQ(find_in(json({{"ok", copied["ok"][0]}}), "requests", copy_id)["name"], "Get Item Copy");

  // The rows depend on their order. Duplicating "users" makes "users-copy"; moving that into
  // "users" makes "users/users-copy"; the next row then tries to move "users" into its own
  // sub-folder and gets the error. Deleting "users" at last removes the whole tree.
  const ReplyCase request_cases[] = {
      {"rename_request", {{"collectionId", col}, {"requestId", copy_id}, {"newName", "Copy Renamed"}}, "ok"},
      {"delete_request", {{"collectionId", col}, {"requestId", copy_id}}, "ok"},
      {"delete_request", {{"requestId", copy_id}}, "refused"},
      {"duplicate_folder", {{"collectionId", col}, {"folderPath", "users"}}, "ok"},
      {"move_folder", {{"collectionId", col}, {"folderPath", "users-copy"}, {"targetParent", "users"}}, "ok"},
      {"move_folder", {{"collectionId", col}, {"folderPath", "users"}, {"targetParent", "users/users-copy"}},
       json::parse(R"({"error":{"kind":"InvalidConfig","message":"A folder cannot be moved into itself or one of )"
                   R"(its sub-folders"}})")},
      {"delete_folder", {{"collectionId", col}, {"folderPath", "users"}}, "ok"},
      {"rename_collection", {{"collectionId", col}, {"newName", "Edited API"}}, "ok"},
      {"remove_collection", json::object(), "refused"},
  };
  expect_replies(request_cases);
  EXPECT_FALSE(std::filesystem::exists(root / "users"));

  // The collection was renamed to "Edited API" just before, yet it is still addressed by its first
  // id, so a rename does not change the id.
  auto remaining = call("remove_collection", {{"collectionId", col}});
  ASSERT_TRUE(remaining.contains("ok")) << remaining.dump();
  for (const auto& c : remaining["ok"]) EXPECT_NE(c["id"], col);
  // Removal takes the collection out of the list but leaves its files on disk. The root noted at
  // creation is still the right place, so the rename did not move the directory either.
  EXPECT_TRUE(std::filesystem::exists(root / "collection.yaml"));
  EXPECT_EQ(call("remove_collection", {{"collectionId", col}}),
            json::parse(R"({"error":{"kind":"NotFound","message":"Collection ')" + col + R"(' not found"}})"));
}

}  // namespace
}  // namespace corvanite::desktop
