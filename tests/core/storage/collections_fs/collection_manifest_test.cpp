// Collection manifests in YAML and TOML: keys, folder entries (TOML's positional form
// included), the format, and the messages the store builds from a fault.

#include <gtest/gtest.h>

#include "core/storage/collections_fs/collection_manifest_reader.h"
#include "core/storage/collections_fs/parse_error_messages.h"
#include "tests/core/storage/collections_fs/file_cases.h"

namespace corvanite::testing {
namespace {

using C = DiskCollectionManifest;

Outcome<C> reads_collection(std::function<void(C&)> edit = {}) { return reads<C>(std::move(edit)); }
Outcome<C> fails_collection(std::string expected) { return fails<C>(std::move(expected)); }
Outcome<C> no_collection_case() { return no_case<C>(); }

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
          {"id and name alone", "id: c\nname: C\n", reads_collection(), "id = \"c\"\nname = \"C\"\n", reads_collection()},
          {"neither id nor name", "format: toml\n", fails_collection("missing field `id` @1:1"), "format = \"toml\"\n",
           fails_collection("missing field `id` @1:1")},
          {"id without name", "id: c\n", fails_collection("missing field `name` @1:1"), "id = \"c\"\n",
           fails_collection("missing field `name` @1:1")},
          {"an empty file", "", fails_collection("missing field `id` @1:1"), "", fails_collection("missing field `id` @1:1")},
          {"a start marker alone", "---\n", fails_collection("missing field `id` at line 2 column 1 @2:1"), "", no_collection_case()},
          {"a sequence", "- id: c\n", fails_collection("invalid type: sequence, expected struct DiskCollectionManifest @1:1"), "",
           no_collection_case()},
          {"a written null", "null\n", fails_collection("invalid type: unit value, expected struct DiskCollectionManifest @1:1"), "",
           no_collection_case()},
          {"an empty id, a number as id", "id:\nname: 42\n", reads_collection([](C& c) {
             c.id = "";
             c.name = "42";
           }),
           "id = 42\nname = \"C\"\n", fails_collection("invalid type: integer `42`, expected a string @1:6")},
          {"folders before id", "folders: []\nname: C\nid: c\n", reads_collection(), "folders = []\nname = \"C\"\nid = \"c\"\n", reads_collection()},
      },
      minimal_manifest(), "", "");
}

TEST(CollectionManifestFiles, KeysFormatFoldersAndSections) {
  const auto toml_format = [](C& c) { c.format = CollectionFormat::Toml; };
  const auto one_folder = [](C& c) { c.folders = {folder("f1", "Auth", "auth/oauth")}; };
  run_file_cases<C>(
      {
          {"an unknown key and the merge key", "description: d\nbase: &b {name: other}\n<<: *b\n", reads_collection(),
           "description = \"d\"\n", reads_collection()},
          {"name twice, even equal", "name: C\n", fails_collection("duplicate field `name` at line 3 column 1 @3:1"),
           "name = \"C\"\n",
           fails_collection("Error while parsing key-value pair: cannot redefine existing string 'name' @3:8")},
          {"an unknown key twice", "x: 1\nx: 2\n", reads_collection(), "", no_collection_case()},
          {"format toml, quoted", "format: 'toml'\n", reads_collection(toml_format), "format = \"toml\"\n", reads_collection(toml_format)},
          {"format as a tag or a one-key table", "format: !toml\n", reads_collection(toml_format), "format = { toml = {} }\n",
           reads_collection(toml_format)},
          {"format YAML", "format: YAML\n",
           fails_collection("format: unknown variant `YAML`, expected `yaml` or `toml` at line 3 column 9 @3:9"),
           "format = \"YAML\"\n", fails_collection("unknown variant `YAML`, expected `yaml` or `toml` @3:10")},
          {"format with an empty value", "format:\n",
           fails_collection("format: unknown variant ``, expected `yaml` or `toml` at line 3 column 8 @3:8"), "format = \"\"\n",
           fails_collection("unknown variant ``, expected `yaml` or `toml` @3:10")},
          {"format null", "format: null\n",
           fails_collection("format: unknown variant `null`, expected `yaml` or `toml` at line 3 column 9 @3:9"),
           "format = { json = {} }\n", fails_collection("unknown variant `json`, expected `yaml` or `toml` @3:10")},
          {"format as a collection", "format: [yaml]\n",
           fails_collection("format: invalid type: sequence, expected a YAML tag starting with '!' at line 3 column 9 @3:9"),
           "format = 1\n", fails_collection("wanted string or table @3:10")},
          {"format tag naming nothing", "format: !json\n",
           fails_collection("format: unknown variant `json`, expected `yaml` or `toml` at line 3 column 9 @3:9"), "", no_collection_case()},
          {"folders empty", "folders:\n", reads_collection(), "folders = []\n", reads_collection()},
          {"folders as an empty sequence", "folders: []\n", reads_collection(), "", no_collection_case()},
          {"folders as a tilde", "folders: ~\n",
           fails_collection("folders: invalid type: unit value, expected a sequence at line 3 column 10 @3:10"),
           "folders = \"none\"\n", fails_collection("invalid type: string \"none\", expected a sequence @3:11")},
          {"folders as a mapping or table", "folders: {id: f1}\n",
           fails_collection("folders: invalid type: map, expected a sequence at line 3 column 10 @3:10"), "[folders]\nid = \"f1\"\n",
           fails_collection("invalid type: map, expected a sequence @3:1")},
          {"one folder by key", "folders:\n  - {id: f1, name: Auth, relative_path: auth/oauth}\n", reads_collection(one_folder),
           "[[folders]]\nid = \"f1\"\nname = \"Auth\"\nrelative_path = \"auth/oauth\"\n", reads_collection(one_folder)},
          {"the inline table reads like the array-of-tables section", "", no_collection_case(),
           "folders = [{ id = \"f1\", name = \"Auth\", relative_path = \"auth/oauth\" }]\n", reads_collection(one_folder)},
          {"three strings by position", "", no_collection_case(), "folders = [[\"f1\", \"Auth\", \"auth/oauth\"]]\n", reads_collection(one_folder)},
          {"two strings by position", "", no_collection_case(), "folders = [[\"f1\", \"Auth\"]]\n",
           fails_collection("invalid length 2, expected struct CollectionFolder with 5 elements @3:12")},
          {"no elements", "", no_collection_case(), "folders = [[]]\n",
           fails_collection("invalid length 0, expected struct CollectionFolder with 5 elements @3:12")},
          {"four elements: auth none", "", no_collection_case(), "folders = [[\"f1\", \"Auth\", \"auth/oauth\", {}]]\n", reads_collection([](C& c) {
             c.folders = {folder("f1", "Auth", "auth/oauth")};
             c.folders[0].network.emplace();
           })},
          {"five elements, a sixth ignored", "", no_collection_case(),
           "folders = [[\"f1\", \"Auth\", \"auth/oauth\", { timeout_ms = 1 }, { type = \"none\" }, \"sixth\"]]\n",
           reads_collection([](C& c) {
             c.folders = {folder("f1", "Auth", "auth/oauth")};
             c.folders[0].network.emplace().timeout_ms = 1;
             c.folders[0].auth.emplace().type = AuthType::None;
           })},
          {"a failing fifth element", "", no_collection_case(), "folders = [[\"f1\", \"Auth\", \"p\", {}, { type = \"x\" }]]\n",
           fails_collection("unknown variant `x`, expected one of `inherit`, `none`, `basic`, `bearer`, `api_key`, `digest`, `jwt`, "
             "`aws_sigv4`, `oauth2` @3:45")},
          {"a folder as a string", "folders: [f1]\n",
           fails_collection("folders[0]: invalid type: string \"f1\", expected struct CollectionFolder at line 3 column 11 @3:11"),
           "folders = [\"f1\"]\n", fails_collection("invalid type: string \"f1\", expected struct CollectionFolder @3:12")},
          {"a folder as a sequence", "folders: [[f1, Auth, p]]\n",
           fails_collection("folders[0]: invalid type: sequence, expected struct CollectionFolder at line 3 column 11 @3:11"), "",
           no_collection_case()},
          {"an empty folder element", "folders:\n  -\n", fails_collection("folders[0]: missing field `id` at line 4 column 4 @4:4"),
           "folders = [{}]\n", fails_collection("missing field `id` @3:12")},
          {"a folder without relative_path", "folders:\n  - id: f1\n    name: Auth\n",
           fails_collection("folders[0]: missing field `relative_path` at line 4 column 5 @4:5"),
           "[[folders]]\nid = \"f1\"\nname = \"Auth\"\n", fails_collection("missing field `relative_path` @3:1")},
          {"one anchored folder in two places",
           "folders:\n  - &f {id: f1, name: Auth, relative_path: auth/oauth}\n  - *f\n", reads_collection([](C& c) {
             c.folders = {folder("f1", "Auth", "auth/oauth"), folder("f1", "Auth", "auth/oauth")};
           }),
           "", no_collection_case()},
          {"network and auth as nulls are none", "network: ~\nauth: null\n", reads_collection(), "", no_collection_case()},
          {"empty network and auth are none", "network:\nauth:\n", reads_collection(), "", no_collection_case()},
          {"network as a quoted null", "network: \"null\"\n",
           fails_collection("network: invalid type: string \"null\", expected struct NetworkSettings at line 3 column 10 @3:10"), "",
           no_collection_case()},
          {"network and auth present", "network: {}\nauth: {type: basic}\n", reads_collection([](C& c) {
             c.network.emplace();
             c.auth.emplace().type = AuthType::Basic;
           }),
           "network = {}\nauth = { type = \"basic\" }\n", reads_collection([](C& c) {
             c.network.emplace();
             c.auth.emplace().type = AuthType::Basic;
           })},
          {"a folder's null sections", "folders:\n  - {id: f1, name: Auth, relative_path: p, network: ~, auth: }\n",
           reads_collection([](C& c) { c.folders = {folder("f1", "Auth", "p")}; }), "", no_collection_case()},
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
