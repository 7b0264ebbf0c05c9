#include "core/storage/collections_fs/collection_names.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

TEST(CollectionNames, SlugKeepsAsciiLettersAndDigitsAndJoinsTheRestWithOneDash) {
  struct Case {
    std::string_view in;
    std::string_view slug;
  };
  for (const auto& c : {Case{"  Hello, World!  ", "hello-world"}, Case{"a--b", "a-b"}, Case{"Straße 5", "stra-e-5"},
                        Case{"ÄBC", "bc"}, Case{"***", "request"}, Case{"", "request"},
                        Case{"\u00a0Get User\u3000", "get-user"}, Case{"QA / Smoke", "qa-smoke"}}) {
    EXPECT_EQ(slugify(c.in), c.slug) << c.in;
  }
}

TEST(CollectionNames, FolderDirectoryNameFallsBackToFolder) {
  EXPECT_EQ(folder_dir_name("日本語"), "folder");
  EXPECT_EQ(folder_dir_name("Äé"), "folder");
  EXPECT_EQ(folder_dir_name("Auth / OAuth"), "auth-oauth");
  EXPECT_EQ(folder_dir_name("***"), "folder");
}

TEST(CollectionNames, UniquePathSkipsTakenNamesAndManifestNames) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "folder");
  testing::write_file(dir / "folder-2", "x");
  EXPECT_EQ(unique_path_in_dir(dir.path(), "folder"), "folder-3");
  EXPECT_EQ(unique_path_in_dir(dir.path(), "collection", "yaml"), "collection-2.yaml");
  EXPECT_EQ(unique_path_in_dir(dir.path(), "FOLDER", "toml"), "FOLDER-2.toml");
  EXPECT_EQ(unique_path_in_dir(dir.path(), "get-user", "yaml"), "get-user.yaml");
}

TEST(CollectionNames, FolderPathsAreCheckedSegmentBySegment) {
  auto ok = resolve_folder_path("/a/b/");
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(*ok, std::filesystem::path("a") / "b");
  EXPECT_EQ(resolve_folder_path("  auth/oauth ").value(), std::filesystem::path("auth") / "oauth");

  struct Case {
    std::string_view in;
    std::string_view message;
  };
  for (const auto& c :
       {Case{"a//b", "Invalid folder path 'a//b'"}, Case{"a/../b", "Invalid folder path 'a/../b'"},
        Case{"./a", "Invalid folder path './a'"}, Case{"a:b", "Invalid folder path 'a:b'"},
        Case{"a\\b", "Invalid folder path 'a\\b'"}, Case{"..", "Invalid folder path '..'"},
        // Segments that the scan hides are never a target either.
        Case{".git", "Invalid folder path '.git'"}, Case{"docs/.git/hooks", "Invalid folder path 'docs/.git/hooks'"},
        Case{"notes~", "Invalid folder path 'notes~'"}, Case{"a/b.tmp", "Invalid folder path 'a/b.tmp'"},
        Case{"x.swp", "Invalid folder path 'x.swp'"}, Case{"", "Folder path cannot be empty"},
        Case{"   ", "Folder path cannot be empty"}, Case{"///", "Folder path cannot be empty"}}) {
    auto r = resolve_folder_path(c.in);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_EQ(r.error().message, c.message);
  }
}

TEST(CollectionNames, NewRequestIdsDifferOnlyInTheirRandomTail) {
  const std::string a = new_request_id("Get user");
  const std::string b = new_request_id("Get user");
  ASSERT_EQ(a.size(), std::string("req-get-user-").size() + 8);
  EXPECT_EQ(a.substr(0, 13), "req-get-user-");
  EXPECT_EQ(b.substr(0, 13), "req-get-user-");
  EXPECT_NE(a, b);
  for (char c : a.substr(13)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << a;
}

TEST(CollectionNames, TomlFormatTest) {
  EXPECT_TRUE(is_toml_format(" TOML "));
  EXPECT_TRUE(is_toml_format("toml"));
  for (auto text : {"tml", "yml", "yaml", "", "tomll"}) EXPECT_FALSE(is_toml_format(text)) << text;
}

}  // namespace
}  // namespace corvanite
