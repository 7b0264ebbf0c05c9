// The file names and paths the collection readers decide by.

#include <gtest/gtest.h>

#include "core/storage/collections_fs/collection_file_text.h"
#include "core/storage/collections_fs/manifest_names.h"

namespace corvanite::testing {
namespace {

TEST(CollectionFileNames, ManifestNamesFoldAsciiCase) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"collection.yaml", true},  {"collection.yml", true},
      {"collection.toml", true},  {"folder.yaml", true},
      {"folder.yml", true},       {"folder.toml", true},
      {"FOLDER.YML", true},       {"Collection.Toml", true},
      {"folder.json", false},     {"folders.yaml", false},
      {"folder.yaml~", false},    {"my-folder.yaml", false},
      {"folder", false},          {"", false},
      {"folder.yaml.tmp", false}, {"ＦOLDER.yml", false},
  };
  for (const auto& [name, manifest] : cases) EXPECT_EQ(is_manifest_file_name(name), manifest) << name;
}

TEST(CollectionFileNames, ExtensionsAndPathTexts) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> extensions{
      {"Get User.YML", "yml"},  {"a.b.TOML", "toml"},  {".toml", std::nullopt}, {"noext", std::nullopt}, {"a.", ""},
      {"a.\xff", std::nullopt}, {"\xff.yaml", "yaml"},
  };
  for (const auto& [name, extension] : extensions) EXPECT_EQ(folded_extension(name), extension) << name;

  EXPECT_EQ(collection_path_text("C:\\col\\a.yaml"), "C:/col/a.yaml");
  EXPECT_EQ(collection_path_text("/c/bad\xff.yaml"), "/c/bad\xEF\xBF\xBD.yaml");
  EXPECT_EQ(file_name_text("/c/ok.yaml"), "ok.yaml");
  EXPECT_EQ(file_name_text("/c/bad\xff.yaml"), std::nullopt);
}

TEST(CollectionFileNames, ReadingAMissingFileGivesTheSystemsReason) {
  auto text = read_collection_file_text("/nonexistent-corvanite-dir/folder.yaml");
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(), "No such file or directory");
}

}  // namespace
}  // namespace corvanite::testing
