// Recognising and reading the files of an import: the detection order, paths of every
// kind (folders, missing files, size limits, byte-order marks, YAML), keychain references
// blanked, the preview's counts, hostile YAML and JSON, and every file of the corpus.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/reader/json_parser.h"
#include "core/transfer/import_paths.h"
#include "core/transfer/import_preview.h"
#include "core/transfer/import_source.h"
#include "tests/core/transfer/import_fixtures.h"
#include "tests/support/temp_dir.h"

namespace corvanite::transfer {
namespace {

namespace fs = std::filesystem;
using namespace testing;

constexpr std::string_view kNotRecognised =
    "Not a format Corvanite recognises. Supported: Postman collection / environment, Insomnia, Bruno, HAR, "
    "OpenAPI / Swagger and Corvanite exports.";

TEST(ImportSource, DetectionOrderDecides) {
  struct Case {
    std::string json;
    std::optional<ImportFormat> format;
  };
  const Case cases[] = {
      {R"({"corvanite_export":1,"log":{"entries":[]}})", ImportFormat::Corvanite},
      {R"({"info":{"schema":"https://schema.getpostman.com/json/collection/v2.1.0/collection.json"}})",
       ImportFormat::Postman},
      {R"({"info":{},"item":[]})", ImportFormat::Postman},
      {R"({"values":[],"name":"Env"})", ImportFormat::PostmanEnvironment},
      {R"({"values":[],"_postman_variable_scope":"environment"})", ImportFormat::PostmanEnvironment},
      {R"({"values":[]})", std::nullopt},
      {R"({"values":[],"name":"x","item":[]})", std::nullopt},
      {R"({"_type":"export","resources":[]})", ImportFormat::Insomnia},
      {R"({"type":"collection.insomnia.rest/5.0"})", ImportFormat::Insomnia},
      {R"({"items":[],"name":"b","version":"1"})", ImportFormat::Bruno},
      {R"({"log":{"entries":{}}})", ImportFormat::Har},
      {R"({"openapi":"3.0.0","paths":{}})", ImportFormat::Openapi},
      {R"({"openapi":"3.1.0","webhooks":{}})", ImportFormat::Openapi},
      {R"({"openapi":"3.1.0","components":{}})", ImportFormat::Openapi},
      {R"({"openapi":"3.1.0","info":{}})", std::nullopt},
      {R"({"swagger":"2.0"})", std::nullopt},
      {R"({"swagger":"2.0","webhooks":{}})", std::nullopt},
      {R"([{"corvanite_export":1}])", std::nullopt},
      {R"("text")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto value = reader::parse_json_value(c.json, reader::RepeatedKeys::Merge);
    ASSERT_TRUE(value) << value.error().message;
    EXPECT_EQ(detect_import_format(*value), c.format);
    const auto parsed = parse_import_source(*value, "fallback");
    // Every recognised format has a reader; a Postman file without `item` and a resource
    // list that holds nothing are refused.
    const bool readable = c.format && !(c.format == ImportFormat::Postman && !value->find("item")) &&
                          !(c.format == ImportFormat::Insomnia && !parsed);
    if (readable) {
      ASSERT_TRUE(parsed) << parsed.error().message;
      EXPECT_EQ(parsed->format, c.format);
      continue;
    }
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().kind, CoreErrorKind::InvalidConfig);
    if (!c.format) {
      EXPECT_EQ(parsed.error().message, kNotRecognised);
    }
  }
}

TEST(ImportSource, PostmanV1IsRefusedWithAReason) {
  const auto v1 = reader::parse_json_value(
                      R"({"info":{"schema":"https://schema.getpostman.com/json/collection/v1.0.0/collection.json"}})")
                      .value();
  EXPECT_EQ(parse_import_source(v1, "x").error().message,
            "This Postman collection has no `item` list (Postman v1 collections are not supported: re-export it as "
            "v2.1)");
}

TEST(ImportPaths, FallbackNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"/d/api.postman_collection.json", "api"},
      {"/d/shop.corvanite.json", "shop"},
      {"x.postman_collection.postman_collection.json", "x"},
      {"a.postman_collection.corvanite.json", "a.postman_collection"},
      {".postman_collection.json", ""},
      {"/d/notes", "notes"},
      {"/d/.hidden", ".hidden"},
      {"/", "Imported"},
      {"/d/\xFF.json", "Imported"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(import_fallback_name(path), name) << path;
}

class ImportPathsTest : public ::testing::Test {
 protected:
  fs::path file(const std::string& name, const std::string& text) { return write_file(dir / name, text); }
  ImportedSources read(const std::vector<fs::path>& paths) {
    std::vector<std::string> texts;
    for (const auto& p : paths) texts.push_back(p.string());
    return import_from_paths(texts);
  }
  std::string error_of(const fs::path& path) {
    auto sources = read({path}).sources;
    EXPECT_EQ(sources.size(), 1u);
    return sources.at(0).error.value_or("");
  }
  ::corvanite::testing::TempDir dir;
};

TEST_F(ImportPathsTest, EmptyListGivesEmptyLists) {
  const ImportPreview preview = build_import_preview({});
  EXPECT_EQ(preview, ImportPreview{});
}

TEST_F(ImportPathsTest, SizeLimitIsSixtyFourMebibytes) {
  // Exactly 64 MiB is read: a native document padded with blanks.
  const std::string head = R"({"corvanite_export":1})";
  std::string text = head + std::string(kMaxImportFileBytes - head.size(), ' ');
  const auto exact = read({file("exact.json", text)});
  EXPECT_EQ(exact.sources.at(0).error, std::nullopt);
  EXPECT_EQ(exact.sources.at(0).format, ImportFormat::Corvanite);
  text.push_back(' ');
  EXPECT_EQ(error_of(file("big.json", text)),
            "Invalid configuration: 'big.json' is 64 MB; files over 64 MB are not imported");
  const fs::path huge = dir / "huge.json";
  write_file(huge, "");
  fs::resize_file(huge, 100ull * 1024 * 1024);
  EXPECT_EQ(error_of(huge), "Invalid configuration: 'huge.json' is 100 MB; files over 64 MB are not imported");
}

TEST_F(ImportPathsTest, PathsOfEveryKind) {
  const std::string doc = native_text({nested_collection("Shop")});
  fs::create_directories(dir / "plain-folder");
  fs::create_directories(dir / "bruno-folder");
  write_file(dir / "bruno-folder" / "bruno.json", R"({"version":"1","name":"b"})");
  write_file(dir / "bruno-folder" / "get.bru", "meta { name: get }");
  struct Case {
    fs::path path;
    std::optional<ImportFormat> format;
    std::string error;  //!< the error text; one that ends in ": " is followed by the system's own
  };
  const Case cases[] = {
      {file("bom.json", "\xEF\xBB\xBF\xEF\xBB\xBF" + doc), ImportFormat::Corvanite, ""},
      {file("latin1.json", R"({"corvanite_export":1,"collections":[{"name":"caf)"
                           "\xE9"
                           R"(","root":{"name":""}}]})"),
       ImportFormat::Corvanite, ""},
      {file("yaml.yaml", "corvanite_export: 1\ncollections:\n  - name: From YAML\n    root: {name: r}\n"),
       ImportFormat::Corvanite, ""},
      {dir / "missing.json", std::nullopt, "Storage error: Cannot read '" + (dir / "missing.json").string() + "': "},
      {dir / "plain-folder", std::nullopt,
       "Invalid configuration: 'plain-folder' is a folder without bruno.json: choose a Bruno collection folder or a "
       "file"},
      {dir / "bruno-folder", ImportFormat::Bruno, ""},
      {dir / "bruno-folder" / "get.bru", ImportFormat::Bruno, ""},
      {dir / "bruno-folder" / "bruno.json", ImportFormat::Bruno, ""},
      {file("loose.bru", "get {\n}\n"), std::nullopt,
       "Invalid configuration: Not a format Corvanite recognises. Supported: Postman collection / environment, "
       "Insomnia, Bruno, HAR, OpenAPI / Swagger and Corvanite exports."},
      {file("GET.BRU", "{"), std::nullopt,
       "Invalid configuration: 'GET.BRU' is not a JSON or YAML file Corvanite can import"},
      {file("notes.txt", "just: [words"), std::nullopt,
       "Invalid configuration: 'notes.txt' is not a JSON or YAML file Corvanite can import"},
      // A well-formed YAML document that the value model cannot hold fails the same way.
      {file("keyed.yaml", "? [a, b]\n: c\n"), std::nullopt,
       "Invalid configuration: 'keyed.yaml' is not a JSON or YAML file Corvanite can import"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    const auto sources = read({c.path}).sources;
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].path, c.path.string());
    EXPECT_EQ(sources[0].file_name, c.path.filename().string());
    EXPECT_EQ(sources[0].format, c.format);
    if (c.format) {
      EXPECT_EQ(sources[0].error, std::nullopt);
      EXPECT_EQ(sources[0].format_label, import_format_label(*c.format));
    } else {
      EXPECT_EQ(sources[0].format_label, "Not recognised");
      if (c.error.ends_with(": ")) {
        EXPECT_TRUE(sources[0].error.value_or("").starts_with(c.error)) << sources[0].error.value_or("");
      } else {
        EXPECT_EQ(sources[0].error.value_or(""), c.error);
      }
    }
  }
  // Invalid UTF-8 is replaced, not refused.
  EXPECT_EQ(read({dir / "latin1.json"}).collections.at(0).name, "caf\xEF\xBF\xBD");
}

TEST_F(ImportPathsTest, WarningsNameTheirFileWhenSeveralPathsAreGiven) {
  const fs::path a = file("a.json", R"({"corvanite_export":2})");
  const fs::path b = file("b.json", R"({"corvanite_export":1})");
  const std::string w = "Made by a newer Corvanite (export version 2); settings this version doesn't know are skipped.";
  EXPECT_EQ(read({a}).warnings, std::vector<std::string>{w});
  const auto both = read({a, dir / "gone.json", b});
  EXPECT_EQ(both.warnings, std::vector<std::string>{"a.json: " + w});
  ASSERT_EQ(both.sources.size(), 3u);
  EXPECT_TRUE(both.sources[1].error.has_value());
}

TEST_F(ImportPathsTest, KeychainReferencesAreBlankedEverywhere) {
  Collection c = nested_collection("Refs");
  c.root.auth = bearer("$keychain:auth:collection:col-x:bearer.token");
  c.root.network->proxy_url = "http://u:%24keychain%3Anetproxy%3Acollection%3Acol-x@127.0.0.1:3128";
  Folder& users = c.root.folders[0];
  users.network = NetworkSettings{};
  users.network->client_cert_passphrase = "$keychain:";
  RequestTabState& me = users.requests[0];
  me.auth.basic.password = "x$keychain:auth:req:r:basic.password";
  me.network.client_cert_passphrase = "$keychain:reqcert:r";
  me.dirty = true;
  me.collection_id = "col-x";
  c.variables[0].value = "$keychain:env:e:base";
  Environment e = environment("Env", 2, 1);
  e.variables[1].value = "$keychain:env:e:key1";
  const auto read_back = read({file("refs.json", native_text({c}, {e}))});
  ASSERT_EQ(read_back.collections.size(), 1u);
  const Collection& got = read_back.collections[0];
  EXPECT_EQ(got.root.auth->bearer.token, "");
  EXPECT_EQ(got.root.network->proxy_url, "http://u:@127.0.0.1:3128");
  EXPECT_EQ(got.root.folders[0].network->client_cert_passphrase, "");
  const RequestTabState& got_me = got.root.folders[0].requests[0];
  EXPECT_EQ(got_me.auth.basic.password, "x$keychain:auth:req:r:basic.password");
  EXPECT_EQ(got_me.network.client_cert_passphrase, "");
  EXPECT_FALSE(got_me.dirty);
  EXPECT_EQ(got_me.collection_id, std::nullopt);
  EXPECT_EQ(got.root.requests[0].auth.bearer.token, "{{token}}");
  EXPECT_EQ(got.variables[0].value, "");
  EXPECT_EQ(read_back.environments.at(0).variables[1].value, "");
  EXPECT_EQ(read_back.environments.at(0).variables[0].value, "value0");
}

TEST_F(ImportPathsTest, PreviewCountsTreesAndEnvironments) {
  Collection empty;
  empty.name = "  Empty  ";
  Collection none_auth = nested_collection("None");
  none_auth.root.auth->type = AuthType::None;
  Collection no_auth = nested_collection("Absent");
  no_auth.root.auth.reset();
  Collection inherit = nested_collection("Inherit");
  inherit.root.auth = AuthConfig{};
  const fs::path good = file("good.json", native_text({nested_collection("Shop"), empty, none_auth, no_auth, inherit},
                                                      {environment("Five", 5, 2)}));
  const ImportPreview preview = build_import_preview({good.string(), (dir / "missing.json").string()});
  const std::vector<ImportCollectionInfo> expected{{"Shop", 2, 6, 3, true},    {"  Empty  ", 0, 0, 0, false},
                                                   {"None", 2, 6, 3, false},   {"Absent", 2, 6, 3, false},
                                                   {"Inherit", 2, 6, 3, true}};
  EXPECT_EQ(preview.collections, expected);
  const std::vector<ImportEnvironmentInfo> environments{{"Five", 5, 2}};
  EXPECT_EQ(preview.environments, environments);
  ASSERT_EQ(preview.sources.size(), 2u);
  EXPECT_EQ(preview.sources[0].format, ImportFormat::Corvanite);
  EXPECT_EQ(preview.sources[1].format, std::nullopt);
  EXPECT_EQ(preview.sources[1].format_label, "Not recognised");
}

// OpenAPI 3.1 lets a document describe only the calls the API makes (its webhooks): it
// previews as OpenAPI, with no request and warnings that say why.
TEST_F(ImportPathsTest, WebhooksOnlyOpenapiPreviewsWithoutRequests) {
  const fs::path fixture = fs::path(CORVANITE_SOURCE_DIR) / "tests/fixtures/openapi/webhooks_only.yaml";
  const ImportPreview preview = build_import_preview({fixture.string()});
  ASSERT_EQ(preview.sources.size(), 1u);
  EXPECT_EQ(preview.sources[0].error, std::nullopt);
  EXPECT_EQ(preview.sources[0].format, ImportFormat::Openapi);
  const std::vector<ImportCollectionInfo> expected{{"Parcel Events", 0, 0, 1, false}};
  EXPECT_EQ(preview.collections, expected);
  const std::vector<std::string> warnings{
      "The spec has no operations under `paths`.",
      "The spec's `webhooks` describe requests the API itself sends to its subscribers; they were not imported."};
  EXPECT_EQ(preview.warnings, warnings);
}

// Nested aliases would expand a 200-byte text to 10^9 nodes; it is refused before any
// copy is made.
TEST_F(ImportPathsTest, AliasBombFailsWithItsFilesMessage) {
  std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i <= 9; ++i) {
    text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int k = 0; k < 10; ++k) text += (k ? ", *a" : "*a") + std::to_string(i - 1);
    text += "]\n";
  }
  EXPECT_EQ(error_of(file("bomb.yaml", text)),
            "Invalid configuration: 'bomb.yaml' is not a JSON or YAML file Corvanite can import");
  // Aliases within the budget expand into copies.
  const auto small = read({file("alias.yaml", "base: &b {name: R}\ncorvanite_export: 1\ncollections:\n"
                                              "  - {name: One, root: *b}\n  - {name: Two, root: *b}\n")});
  ASSERT_EQ(small.collections.size(), 2u) << small.sources[0].error.value_or("");
  EXPECT_EQ(small.collections[1].root.name, "R");
}

TEST_F(ImportPathsTest, DeepNestingFailsWithTheFilesMessage) {
  const std::size_t depth = 100'000;
  const std::string json = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_EQ(error_of(file("deep.json", json)),
            "Invalid configuration: 'deep.json' is not a JSON or YAML file Corvanite can import");
  std::string yaml;
  for (std::size_t i = 0; i < 200; ++i) yaml += std::string(i * 2, ' ') + "- \n";
  yaml += std::string(400, ' ') + "x\n";
  EXPECT_EQ(error_of(file("deep.yaml", yaml)),
            "Invalid configuration: 'deep.yaml' is not a JSON or YAML file Corvanite can import");
}

// Every file and folder of the corpus, one path at a time and all at once: each gets a
// format or an error, and nothing crashes.
TEST(ImportCorpus, EveryPathPreviews) {
  const fs::path corpus = fs::path(CORVANITE_SOURCE_DIR).parent_path() / "shared/corpus";
  if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    const ImportPreview preview = build_import_preview({path});
    ASSERT_EQ(preview.sources.size(), 1u) << path;
    const ImportSourceInfo& source = preview.sources[0];
    EXPECT_EQ(source.path, path);
    EXPECT_NE(source.format.has_value(), source.error.has_value()) << path;
    if (source.error) {
      EXPECT_FALSE(source.error->empty()) << path;
    }
  }
  const ImportPreview all = build_import_preview(paths);
  EXPECT_EQ(all.sources.size(), paths.size());
  const fs::path newer = corpus / "bruno/comfortablycoding-bruno-directus-yaml";
  if (fs::exists(newer)) {
    EXPECT_EQ(build_import_preview({newer.string()}).sources.at(0).error,
              "Invalid configuration: 'comfortablycoding-bruno-directus-yaml' is a folder without bruno.json: choose "
              "a Bruno collection folder or a file");
  }
}

}  // namespace
}  // namespace corvanite::transfer
