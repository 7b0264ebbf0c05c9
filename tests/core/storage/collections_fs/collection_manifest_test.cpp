// Collection manifests in YAML and TOML: keys, folder entries (TOML's positional form
// included), the format, and the messages the store builds from a fault.

#include <gtest/gtest.h>

#include "core/storage/collections_fs/collection_manifest_reader.h"
#include "core/storage/collections_fs/parse_error_messages.h"
#include "tests/core/storage/collections_fs/file_cases.h"

namespace corvanite::testing {
namespace {

using C = DiskCollectionManifest;

Outcome<C> R(std::function<void(C&)> edit = {}) { return reads<C>(std::move(edit)); }
Outcome<C> F(std::string expected) { return fails<C>(std::move(expected)); }
Outcome<C> NA() { return no_case<C>(); }

C minimal_manifest() {
  C c;
  c.id = "c";
  c.name = "C";
  return c;
}

CollectionFolder folder(std::string id, std::string name, std::string path) {
  return CollectionFolder{std::move(id), std::move(name), std::move(path), std::nullopt, std::nullopt};
}

TEST(CollectionManifestFiles, RequiredKeysAndRoots) {
  run_file_cases<C>(
      {
          {"id and name alone", "id: c\nname: C\n", R(), "id = \"c\"\nname = \"C\"\n", R()},
          {"neither id nor name", "format: toml\n", F("missing field `id` @1:1"), "format = \"toml\"\n",
           F("missing field `id` @1:1")},
          {"id without name", "id: c\n", F("missing field `name` @1:1"), "id = \"c\"\n",
           F("missing field `name` @1:1")},
          {"an empty file", "", F("missing field `id` @1:1"), "", F("missing field `id` @1:1")},
          {"a start marker alone", "---\n", F("missing field `id` at line 2 column 1 @2:1"), "", NA()},
          {"a sequence", "- id: c\n", F("invalid type: sequence, expected struct DiskCollectionManifest @1:1"), "",
           NA()},
          {"a written null", "null\n", F("invalid type: unit value, expected struct DiskCollectionManifest @1:1"), "",
           NA()},
          {"an empty id, a number as id", "id:\nname: 42\n", R([](C& c) {
             c.id = "";
             c.name = "42";
           }),
           "id = 42\nname = \"C\"\n", F("invalid type: integer `42`, expected a string @1:6")},
          {"folders before id", "folders: []\nname: C\nid: c\n", R(), "folders = []\nname = \"C\"\nid = \"c\"\n", R()},
      },
      minimal_manifest(), "", "");
}

TEST(CollectionManifestFiles, KeysFormatFoldersAndSections) {
  const auto toml_format = [](C& c) { c.format = CollectionFormat::Toml; };
  const auto one_folder = [](C& c) { c.folders = {folder("f1", "Auth", "auth/oauth")}; };
  run_file_cases<C>(
      {
          {"an unknown key and the merge key", "description: d\nbase: &b {name: other}\n<<: *b\n", R(),
           "description = \"d\"\n", R()},
          {"name twice, even equal", "name: C\n", F("duplicate field `name` @1:1"), "name = \"C\"\n",
           F("Error while parsing key-value pair: cannot redefine existing string 'name' @3:8")},
          {"an unknown key twice", "x: 1\nx: 2\n", R(), "", NA()},
          {"format toml, quoted", "format: 'toml'\n", R(toml_format), "format = \"toml\"\n", R(toml_format)},
          {"format as a tag or a one-key table", "format: !toml\n", R(toml_format), "format = { toml = {} }\n",
           R(toml_format)},
          {"format YAML", "format: YAML\n",
           F("format: unknown variant `YAML`, expected `yaml` or `toml` at line 3 column 9 @3:9"),
           "format = \"YAML\"\n", F("unknown variant `YAML`, expected `yaml` or `toml` @3:10")},
          {"format with an empty value", "format:\n",
           F("format: unknown variant ``, expected `yaml` or `toml` at line 3 column 8 @3:8"), "format = \"\"\n",
           F("unknown variant ``, expected `yaml` or `toml` @3:10")},
          {"format null", "format: null\n",
           F("format: unknown variant `null`, expected `yaml` or `toml` at line 3 column 9 @3:9"),
           "format = { json = {} }\n", F("unknown variant `json`, expected `yaml` or `toml` @3:10")},
          {"format as a collection", "format: [yaml]\n",
           F("format: invalid type: sequence, expected a YAML tag starting with '!' at line 3 column 9 @3:9"),
           "format = 1\n", F("wanted string or table @3:10")},
          {"format tag naming nothing", "format: !json\n",
           F("format: unknown variant `json`, expected `yaml` or `toml` at line 3 column 9 @3:9"), "", NA()},
          {"folders empty", "folders:\n", R(), "folders = []\n", R()},
          {"folders as an empty sequence", "folders: []\n", R(), "", NA()},
          {"folders as a tilde", "folders: ~\n",
           F("folders: invalid type: unit value, expected a sequence at line 3 column 10 @3:10"),
           "folders = \"none\"\n", F("invalid type: string \"none\", expected a sequence @3:11")},
          {"folders as a mapping or table", "folders: {id: f1}\n",
           F("folders: invalid type: map, expected a sequence at line 3 column 10 @3:10"), "[folders]\nid = \"f1\"\n",
           F("invalid type: map, expected a sequence @3:1")},
          {"one folder by key", "folders:\n  - {id: f1, name: Auth, relative_path: auth/oauth}\n", R(one_folder),
           "[[folders]]\nid = \"f1\"\nname = \"Auth\"\nrelative_path = \"auth/oauth\"\n", R(one_folder)},
          {"the inline table reads like the array-of-tables section", "", NA(),
           "folders = [{ id = \"f1\", name = \"Auth\", relative_path = \"auth/oauth\" }]\n", R(one_folder)},
          {"three strings by position", "", NA(), "folders = [[\"f1\", \"Auth\", \"auth/oauth\"]]\n", R(one_folder)},
          {"two strings by position", "", NA(), "folders = [[\"f1\", \"Auth\"]]\n",
           F("invalid length 2, expected struct CollectionFolder with 5 elements @3:12")},
          {"no elements", "", NA(), "folders = [[]]\n",
           F("invalid length 0, expected struct CollectionFolder with 5 elements @3:12")},
          {"four elements: auth none", "", NA(), "folders = [[\"f1\", \"Auth\", \"auth/oauth\", {}]]\n", R([](C& c) {
             c.folders = {folder("f1", "Auth", "auth/oauth")};
             c.folders[0].network.emplace();
           })},
          {"five elements, a sixth ignored", "", NA(),
           "folders = [[\"f1\", \"Auth\", \"auth/oauth\", { timeout_ms = 1 }, { type = \"none\" }, \"sixth\"]]\n",
           R([](C& c) {
             c.folders = {folder("f1", "Auth", "auth/oauth")};
             c.folders[0].network.emplace().timeout_ms = 1;
             c.folders[0].auth.emplace().type = AuthType::None;
           })},
          {"a failing fifth element", "", NA(), "folders = [[\"f1\", \"Auth\", \"p\", {}, { type = \"x\" }]]\n",
           F("unknown variant `x`, expected one of `inherit`, `none`, `basic`, `bearer`, `api_key`, `digest`, `jwt`, "
             "`aws_sigv4`, `oauth2` @3:45")},
          {"a folder as a string", "folders: [f1]\n",
           F("folders[0]: invalid type: string \"f1\", expected struct CollectionFolder at line 3 column 11 @3:11"),
           "folders = [\"f1\"]\n", F("invalid type: string \"f1\", expected struct CollectionFolder @3:12")},
          {"a folder as a sequence", "folders: [[f1, Auth, p]]\n",
           F("folders[0]: invalid type: sequence, expected struct CollectionFolder at line 3 column 11 @3:11"), "",
           NA()},
          {"an empty folder element", "folders:\n  -\n", F("folders[0]: missing field `id` at line 4 column 4 @4:4"),
           "folders = [{}]\n", F("missing field `id` @3:12")},
          {"a folder without relative_path", "folders:\n  - id: f1\n    name: Auth\n",
           F("folders[0]: missing field `relative_path` at line 4 column 5 @4:5"),
           "[[folders]]\nid = \"f1\"\nname = \"Auth\"\n", F("missing field `relative_path` @3:1")},
          {"one anchored folder in two places",
           "folders:\n  - &f {id: f1, name: Auth, relative_path: auth/oauth}\n  - *f\n", R([](C& c) {
             c.folders = {folder("f1", "Auth", "auth/oauth"), folder("f1", "Auth", "auth/oauth")};
           }),
           "", NA()},
          {"network and auth as nulls are none", "network: ~\nauth: null\n", R(), "", NA()},
          {"empty network and auth are none", "network:\nauth:\n", R(), "", NA()},
          {"network as a quoted null", "network: \"null\"\n",
           F("network: invalid type: string \"null\", expected struct NetworkSettings at line 3 column 10 @3:10"), "",
           NA()},
          {"network and auth present", "network: {}\nauth: {type: basic}\n", R([](C& c) {
             c.network.emplace();
             c.auth.emplace().type = AuthType::Basic;
           }),
           "network = {}\nauth = { type = \"basic\" }\n", R([](C& c) {
             c.network.emplace();
             c.auth.emplace().type = AuthType::Basic;
           })},
          {"a folder's null sections", "folders:\n  - {id: f1, name: Auth, relative_path: p, network: ~, auth: }\n",
           R([](C& c) { c.folders = {folder("f1", "Auth", "p")}; }), "", NA()},
      },
      minimal_manifest(), "id: c\nname: C\n", "id = \"c\"\nname = \"C\"\n");
}

TEST(CollectionManifestFiles, TheStoreWordsAFaultWithTheFileName) {
  auto empty = parse_yaml_collection_manifest("");
  ASSERT_FALSE(empty.has_value());
  CollectionParseError e = collection_syntax_error("col-1", "/data/col/collection.yaml", "collection.yaml",
                                                   reader::DocumentFormat::Yaml, empty.error());
  EXPECT_EQ(e.message, "YAML syntax error in 'collection.yaml' at line 1, column 1: missing field `id`");
  EXPECT_EQ(e.line, 1u);
  EXPECT_EQ(e.column, 1u);
  EXPECT_EQ(e.file_path, "/data/col/collection.yaml");

  auto toml = parse_toml_collection_manifest("id = \"c\"\nname = \"C\"\nfolders = [[\"a\", \"b\"]]\n");
  ASSERT_FALSE(toml.has_value());
  e = collection_syntax_error("col-1", "/data/col/collection.toml", "collection.toml", reader::DocumentFormat::Toml,
                              toml.error());
  EXPECT_EQ(e.message,
            "TOML syntax error in 'collection.toml' at line 3, column 12: invalid length 2, expected struct "
            "CollectionFolder with 5 elements");

  e = collection_read_error("col-1", "/data/col/folder.yaml", "folder.yaml", "Permission denied");
  EXPECT_EQ(e.message, "Failed to read 'folder.yaml': Permission denied");
  EXPECT_FALSE(e.line.has_value());
  EXPECT_FALSE(e.column.has_value());
}

TEST(CollectionManifestFiles, FormatIsNotComparedWithTheFile) {
  auto toml = parse_toml_collection_manifest("id = \"c\"\nname = \"C\"\nformat = \"yaml\"\n");
  ASSERT_TRUE(toml.has_value());
  EXPECT_EQ(toml->format, CollectionFormat::Yaml);
}

}  // namespace
}  // namespace corvanite::testing
