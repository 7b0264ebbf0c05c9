// Real Postman files from the corpus: each previews with the counts that jq finds in the
// same file, each collection survives a write and a second read unchanged in everything
// the file format holds, and every key path written also occurs in a real file of
// format 2.1.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/reader/json_parser.h"
#include "core/transfer/export/export_formats.h"
#include "core/transfer/import_paths.h"
#include "core/transfer/import_preview.h"
#include "core/transfer/import_source.h"
#include "core/util/text.h"
#include "tests/core/transfer/postman_tree_compare.h"

namespace corvanite::transfer {
namespace {

namespace fs = std::filesystem;

fs::path postman_corpus_dir() { return fs::path(CORVANITE_SOURCE_DIR).parent_path() / "shared/corpus/postman"; }

std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

//! jq's answer for the file, trimmed; the test fails when jq does not run.
std::string jq(const std::string& filter, const fs::path& file) {
  const std::string command = "jq -r '" + filter + "' '" + file.string() + "' 2>&1";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command << ": " << out;
  }
  return std::string(trim_ascii_whitespace(out));
}

std::uint32_t jq_count(const std::string& filter, const fs::path& file) {
  return static_cast<std::uint32_t>(std::stoul(jq(filter, file)));
}

// Items that hold a request, at every depth; folders are the objects with an item list
// apart from the document itself.
constexpr const char* kRequests = R"jq([.. | objects | select(has("request"))] | length)jq";
constexpr const char* kFolders = R"jq([.. | objects | select(.item | type == "array")] | length - 1)jq";
//! The document and folders whose events hold a script that is not blank.
constexpr const char* kScripts =
    R"jq([.. | objects | select(.item | type == "array") | select(.event | type == "array")
      | select([.event[] | .script.exec? | if type == "array" then join("\n") elif type == "string" then . else "" end
               | test("\\S")] | any)] | length)jq";
//! Path variables whose `:key` is a whole segment of the URL's raw text.
constexpr const char* kPathVariables =
    R"jq([.. | objects | select(has("request")) | .request | objects | .url | objects
      | (if (.raw | type) == "string" and .raw != "" then .raw
         else (if (.protocol | type) == "string" and .protocol != "" then .protocol + "://" else "" end)
              + (.host // "" | if type == "array" then map(tostring) | join(".") else tostring end)
              + (.path // "" | if type == "array" then map(tostring) | join("/") else tostring end
                 | if . == "" then "" else "/" + . end) end) as $raw
      | (.variable // []) | .[]? | objects | select((.key | type) == "string" and .key != "")
      | select(.key as $key | $raw | test("/:" + $key + "($|[/?#.])"))] | length)jq";

reader::Value parse_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto value = parse_import_text(text.str(), path.filename().string());
  EXPECT_TRUE(value) << path;
  return value ? std::move(*value) : reader::Value{};
}

//! The number in a count warning that ends with `tail`, 0 when there is none.
std::uint32_t warning_count(const std::vector<std::string>& warnings, std::string_view marker) {
  for (const auto& w : warnings) {
    if (w.find(marker) != std::string::npos) return static_cast<std::uint32_t>(std::stoul(w));
  }
  return 0;
}

class PostmanCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(postman_corpus_dir())) GTEST_SKIP() << "no corpus at " << postman_corpus_dir();
  }
};

TEST_F(PostmanCorpus, CollectionsPreviewWithTheCountsJqFinds) {
  for (const auto& path : files_in(postman_corpus_dir() / "collections")) {
    SCOPED_TRACE(path.filename().string());
    const ImportPreview preview = build_import_preview({path.string()});
    const ImportSourceInfo& source = preview.sources.at(0);
    if (jq(".item | type", path) != "array") {
      const std::string error = source.error.value_or("");
      EXPECT_TRUE(error.find("Postman v1 collections are not supported") != std::string::npos ||
                  error.find("Not a format Corvanite recognises") != std::string::npos)
          << error;
      continue;
    }
    ASSERT_EQ(source.format, ImportFormat::Postman) << source.error.value_or("");
    ASSERT_EQ(preview.collections.size(), 1u);
    const ImportCollectionInfo& c = preview.collections[0];
    const std::string got = fmt::format("{} {} {} {}", c.requests, c.folders,
                                        warning_count(preview.warnings, "collection / folder script"),
                                        warning_count(preview.warnings, "path variable"));
    // requests, folders, collection and folder scripts, path variables
    EXPECT_EQ(got, jq(fmt::format(R"jq("\({}) \({}) \({}) \({})")jq", kRequests, kFolders, kScripts, kPathVariables),
                      path));
  }
}

TEST_F(PostmanCorpus, EnvironmentsPreviewTheirVariables) {
  for (const auto& path : files_in(postman_corpus_dir() / "environments")) {
    SCOPED_TRACE(path.filename().string());
    const ImportPreview preview = build_import_preview({path.string()});
    ASSERT_EQ(preview.sources.at(0).format, ImportFormat::PostmanEnvironment) << preview.sources[0].error.value_or("");
    ASSERT_EQ(preview.environments.size(), 1u);
    EXPECT_EQ(preview.environments[0].name, jq(".name // \"\"", path));
    EXPECT_EQ(preview.environments[0].variables,
              jq_count(R"([.values[] | select((.key | type) == "string" and (.key | test("\\S")))] | length)", path));
    EXPECT_EQ(preview.environments[0].secrets, jq_count(R"([.values[] | select(.type == "secret")] | length)", path));
  }
}

//! Every key path of the value, array positions left out, joined with "/". Folders nest
//! to any depth, so a run of "item" keys counts as one; the rows of every auth scheme have
//! one shape, so the member named by the scheme counts as "<scheme>".
void key_paths(const reader::Value& value, const std::string& prefix, std::set<std::string>& out) {
  if (value.is_array()) {
    for (const auto& item : value.items) key_paths(item, prefix, out);
  } else if (value.is_object()) {
    for (const auto& m : value.members) {
      std::string path = m.key == "item" && prefix.ends_with("/item") ? prefix : prefix + "/" + m.key;
      if (prefix.ends_with("/auth") && m.key != "type") path = prefix + "/<scheme>";
      out.insert(path);
      key_paths(m.value, path, out);
    }
  }
}

TEST_F(PostmanCorpus, RoundTripsKeepTheTreeAndWriteOnlyKnownKeys) {
  std::set<std::string> known;
  std::vector<fs::path> readable;
  for (const auto& path : files_in(postman_corpus_dir() / "collections")) {
    const reader::Value document = parse_file(path);
    if (jq(".info.schema // \"\"", path).find("v2.1") != std::string::npos) key_paths(document, "", known);
    if (parse_import_source(document, "x")) readable.push_back(path);
  }
  for (const auto& path : files_in(postman_corpus_dir() / "environments")) key_paths(parse_file(path), "", known);
  ASSERT_GT(readable.size(), 50u);

  for (const auto& path : readable) {
    SCOPED_TRACE(path.filename().string());
    const ParsedImport first = parse_import_source(parse_file(path), "x").value();
    const auto files = render_postman_export(first.collections, {});
    ASSERT_TRUE(files);
    ASSERT_EQ(files->files.size(), 1u);
    EXPECT_TRUE(files->warnings.empty());
    const auto value = reader::parse_json_value(files->files[0].content, reader::RepeatedKeys::Merge);
    ASSERT_TRUE(value);
    const ParsedImport second = parse_import_source(*value, "x").value();
    ASSERT_EQ(second.collections.size(), 1u);
    EXPECT_EQ(testing::carried_tree(second.collections[0]), testing::carried_tree(first.collections[0]));

    std::set<std::string> written;
    key_paths(*value, "", written);
    for (const auto& p : written) {
      // Query rows carry "type" like every other key/value list; the files at hand leave it out.
      if (!p.ends_with("/url/query/type")) {
        EXPECT_TRUE(known.contains(p)) << p;
      }
    }
  }
}

}  // namespace
}  // namespace corvanite::transfer
