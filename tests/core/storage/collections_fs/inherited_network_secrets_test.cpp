// Which settings an owner inherits when it saves a custom copy of them: the walk up its
// folders (a folder without network settings passed over), then the collection, then the
// global settings.

#include "core/storage/collections_fs/inherited_network_secrets.h"

#include <gtest/gtest.h>

#include "tests/core/storage/collections_fs/edit_fixture.h"

namespace corvanite {
namespace {

// Builds a collection with nested folders in memory and asks network_settings_inherited_by what
// owners at different levels would inherit. The levels with settings have timeouts of their own,
// so the returned timeout tells which level was chosen, and the scope of the returned owner
// confirms it. A request's walk starts at the folder holding it, while a folder's walk starts at
// its parent.
class InheritedNetworkWalk : public testing::CollectionEditFixture {};

NetworkSettings walk_settings(std::uint32_t timeout_ms) {
  NetworkSettings settings;
  settings.timeout_ms = timeout_ms;
  return settings;
}

CollectionFolder walk_folder(std::string path, std::optional<NetworkSettings> network) {
  CollectionFolder folder;
  // The name takes a copy first; the next line moves the path away, so the two cannot be swapped.
  folder.name = path;
  folder.relative_path = std::move(path);
  folder.network = std::move(network);
  return folder;
}

TEST_F(InheritedNetworkWalk, TheNearestLevelAboveTheOwnerWithSettingsOfItsOwn) {
  CollectionSummary tree;
  tree.id = "col-walk";
  tree.network = walk_settings(9);
  // The list is flat and nesting lies in the paths alone. "a/b" and "x" have no settings, so a
  // walk reaching them must go on upwards.
  tree.folders = {walk_folder("a", walk_settings(1)), walk_folder("a/b", std::nullopt),
                  walk_folder("a/b/c", walk_settings(3)), walk_folder("x", std::nullopt)};
  // A copy stripped of settings and folders, which leaves a walk nothing before the global level.
  CollectionSummary bare = tree;
  bare.network.reset();
  bare.folders.clear();
  // The test saves no global settings, so the defaults are expected there.
  const std::uint32_t global_timeout = NetworkSettings{}.timeout_ms;

  struct Case {
    const char* what;
    const CollectionSummary* collection;
    SecretOwner owner;
    std::uint32_t timeout_ms;
    std::string source_scope;
  };
  // For a request in "a/b" the walk passes over "a/b" and stops at "a" with 1. The folder "a/b/c"
  // has 3 itself but also inherits 1 from "a". "x/y" is not in the list at all, and still goes
  // through "x" to the collection's 9.
  const Case cases[] = {
      {"a request in a folder with settings", &tree, SecretOwner::request("col-walk", "req-1", "a/b/c"), 3,
       "folder:col-walk:a/b/c"},
      {"a request below a folder without them", &tree, SecretOwner::request("col-walk", "req-1", "a/b"), 1,
       "folder:col-walk:a"},
      {"a folder: its parent first, not itself", &tree, SecretOwner::folder("col-walk", "a/b/c"), 1,
       "folder:col-walk:a"},
      {"a top folder", &tree, SecretOwner::folder("col-walk", "a"), 9, "collection:col-walk"},
      {"a folder below one without settings", &tree, SecretOwner::folder("col-walk", "x/y"), 9,
       "collection:col-walk"},
      {"a request at the root", &tree, SecretOwner::request("col-walk", "req-1"), 9, "collection:col-walk"},
      {"the collection", &tree, SecretOwner::collection("col-walk"), global_timeout, "global"},
      {"a request of a collection with no settings", &bare, SecretOwner::request("col-walk", "req-1"),
       global_timeout, "global"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto inherited = network_settings_inherited_by(engine.storage, *c.collection, c.owner);
    // Stops the test on an error, since the lines below dereference the result.
    ASSERT_TRUE(inherited) << inherited.error().message;
    EXPECT_EQ(inherited->value.timeout_ms, c.timeout_ms);
    EXPECT_EQ(auth_secret_scope(inherited->owner), c.source_scope);
  }
}

}  // namespace
}  // namespace corvanite
