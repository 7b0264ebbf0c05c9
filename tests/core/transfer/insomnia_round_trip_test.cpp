// The other tool's corpus files against independent readings: counts from jq over the raw
// resources, trees that survive an export and a second import, and key paths of the
// written files that the corpus files use too.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/reader/json_parser.h"
#include "core/transfer/import_paths.h"
#include "core/transfer/import_preview.h"
#include "core/transfer/import_source.h"
#include "core/transfer/insomnia/insomnia_export.h"
#include "core/url/host.h"
#include "tests/core/transfer/import_fixtures.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace corvanite::transfer {
namespace {

namespace fs = std::filesystem;
using corvanite::testing::shell_output;
using corvanite::testing::shell_quote;
using corvanite::testing::TempDir;

fs::path corpus_dir() { return fs::path(CORVANITE_SOURCE_DIR).parent_path() / "shared/corpus/insomnia"; }

std::vector<fs::path> corpus_files() {
  std::vector<fs::path> files;
  if (!fs::exists(corpus_dir())) return files;
  for (const auto& entry : fs::directory_iterator(corpus_dir())) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

bool is_yaml(const fs::path& file) { return file.extension() == ".yaml"; }

//! The file as JSON text on standard output: JSON files as they are, YAML through
//! python3-yaml (dates written as text).
std::string as_json_command(const fs::path& file) {
  if (!is_yaml(file)) return "cat " + shell_quote(file.string());
  return "/usr/bin/python3 -c " +
         shell_quote("import json, sys, yaml; json.dump(yaml.safe_load(open(sys.argv[1])), sys.stdout, default=str)") +
         " " + shell_quote(file.string());
}

//! Requests, folders and environments of a resource list: requests and groups whose chain
//! of parents reaches a workspace through groups only, and environments under an
//! environment under a workspace. Of a collection document: the nested items.
constexpr std::string_view kCountsProgram = R"jq(
if has("resources") then
  (.resources | map(select(type == "object"))) as $r
  | (reduce $r[] as $x ({}; if ($x._id | type) == "string" then .[$x._id] = $x else . end)) as $by
  | def parent($x): if ($x.parentId | type) == "string" then $by[$x.parentId] else null end;
    def reaches($x; $n):
      if $n > 64 then false
      else parent($x) as $p
        | if $p == null then false elif $p._type == "workspace" then true
          elif $p._type == "request_group" then reaches($p; $n + 1) else false end
      end;
  { requests: [$r[] | select(._type == "request" and reaches(.; 0))] | length,
    folders: [$r[] | select(._type == "request_group" and reaches(.; 0))] | length,
    environments: [$r[] | select(._type == "environment") | parent(.) as $b
                   | select($b != null and $b._type == "environment")
                   | select(parent($b) != null and parent($b)._type == "workspace")] | length }
else
  def items: .[]? | select(type == "object")
    | if (.children | type) == "array" then ., (.children | items) else . end;
  [.collection | items] as $all
  | { requests: [$all[] | select((.children | type) != "array" and (has("url") or has("method"))
                                 and (has("protoMethodName") | not)
                                 and (((.url | type) == "string" and (.url | startswith("ws"))) | not))] | length,
      folders: [$all[] | select((.children | type) == "array")] | length,
      environments: [.environments.subEnvironments[]?] | length }
end)jq";

//! Every key path of a JSON document, array positions left out, joined with ".".
constexpr std::string_view kPathsProgram = R"jq([paths | map(select(type == "string")) | join(".")] | unique | .[])jq";

std::set<std::string> command_key_paths(const std::string& json_command) {
  std::set<std::string> out;
  const std::string text = shell_output(json_command + " | jq -r " + shell_quote(std::string(kPathsProgram)));
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string path = text.substr(start, end - start);
    // Environment data keys are the user's variable names, not the format's.
    if (!path.empty() && !path.starts_with("resources.data.")) out.insert(path);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

ParsedImport import_insomnia_text(const std::string& text, std::string_view name) {
  auto document = parse_import_text(text, name);
  EXPECT_TRUE(document) << document.error().message;
  if (!document) return {};
  auto parsed = parse_import_source(*document, name);
  EXPECT_TRUE(parsed) << parsed.error().message;
  return parsed ? std::move(*parsed) : ParsedImport{};
}

//! What the resource list carries of a tree: ids, row descriptions and the URL's own query
//! (the list keeps the query only as parameter rows) are cleared.
void carried_part(Folder& folder) {
  for (auto& request : folder.requests) {
    request.id.clear();
    request.url = request.url.substr(0, request.url.find('?'));
    for (auto* rows : {&request.params, &request.headers, &request.url_encoded}) {
      for (auto& row : *rows) {
        row.id.clear();
        row.description.clear();
      }
    }
    for (auto& field : request.form_data) field.id.clear();
  }
  for (auto& child : folder.folders) carried_part(child);
}

ParsedImport carried_part(ParsedImport parsed) {
  for (auto& collection : parsed.collections) carried_part(collection.root);
  parsed.warnings.clear();
  return parsed;
}

struct RoundTrip {
  ParsedImport first;
  std::string written;
  ParsedImport second;
};

RoundTrip round_trip(const std::string& text, std::string_view name) {
  RoundTrip trip;
  trip.first = import_insomnia_text(text, name);
  auto out = export_insomnia(trip.first.collections, trip.first.environments, std::chrono::system_clock::now());
  EXPECT_TRUE(out) << out.error().message;
  if (!out) return trip;
  trip.written = out->files.at(0).content;
  trip.second = import_insomnia_text(trip.written, "written");
  return trip;
}

TEST(InsomniaCorpus, CountsMatchJqOverTheResources) {
  const auto files = corpus_files();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << corpus_dir();
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const ImportPreview preview = build_import_preview({file.string()});
    ASSERT_EQ(preview.sources.size(), 1u);
    ASSERT_FALSE(preview.sources[0].error) << *preview.sources[0].error;
    EXPECT_EQ(preview.sources[0].format_label, "Insomnia export");
    std::uint32_t requests = 0;
    std::uint32_t folders = 0;
    for (const auto& c : preview.collections) {
      requests += c.requests;
      folders += c.folders;
    }
    const std::string counts =
        shell_output(as_json_command(file) + " | jq -c " + shell_quote(std::string(kCountsProgram)));
    const auto oracle = reader::value_to_json(reader::parse_json_value(counts).value());
    EXPECT_EQ(requests, oracle["requests"].get<std::uint32_t>());
    EXPECT_EQ(folders, oracle["folders"].get<std::uint32_t>());
    EXPECT_EQ(preview.environments.size(), oracle["environments"].get<std::size_t>());
    EXPECT_GT(requests, 0u);
  }
}

TEST(InsomniaCorpus, TreesSurviveExportAndReimport) {
  const auto files = corpus_files();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << corpus_dir();
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const RoundTrip trip = round_trip(corvanite::testing::read_file_bytes(file), file.filename().string());
    ASSERT_FALSE(trip.first.collections.empty());
    EXPECT_EQ(carried_part(trip.second), carried_part(trip.first));
  }
}

TEST(InsomniaCorpus, WrittenKeyPathsAreTheCorpusOwn) {
  const auto files = corpus_files();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << corpus_dir();
  std::set<std::string> corpus;
  for (const auto& file : files) {
    if (file.filename().string().find(".v5.") != std::string::npos) continue;  // the nested form
    const auto paths = command_key_paths(as_json_command(file));
    corpus.insert(paths.begin(), paths.end());
  }
  TempDir dir;
  std::set<std::string> written;
  for (const auto& file : files) {
    const fs::path out = dir / (file.stem().string() + ".json");
    std::ofstream(out, std::ios::binary) << round_trip(corvanite::testing::read_file_bytes(file), "x").written;
    const auto paths = command_key_paths("cat " + shell_quote(out.string()));
    written.insert(paths.begin(), paths.end());
  }
  std::vector<std::string> only_written;
  std::set_difference(written.begin(), written.end(), corpus.begin(), corpus.end(), std::back_inserter(only_written));
  // Members the format has that these older corpus files never wrote: row switches, the
  // private flag of an environment and the two script members.
  EXPECT_EQ(only_written, (std::vector<std::string>{"resources.afterResponseScript", "resources.body.params.disabled",
                                                    "resources.headers.disabled", "resources.preRequestScript",
                                                    "resources.privateEnvironment"}));
}

TEST(InsomniaRoundTrip, NativeTreeKeepsEnvironmentsAndHandsFolderAuthDown) {
  using namespace testing;
  RequestTabState top = request("Top", "https://x/top");
  RequestTabState inner = request("Inner", "https://x/inner");
  RequestTabState own = request("Own", "https://x/own");
  own.auth = bearer("{{own}}");
  Folder plain = folder("Plain", {inner}, {folder("Deeper", {request("Deep", "https://x/deep")})});
  Folder inheriting = folder("Inheriting", {request("Kept", "https://x/kept")});
  inheriting.auth = AuthConfig{};
  Collection c;
  c.name = "Native";
  c.root = folder("Native", {top, own}, {plain, inheriting});
  c.root.auth = basic("user", "{{password}}");
  c.variables = {{"base", "https://x", false, true, ""}};
  const std::vector<Environment> environments{
      {"Dev",
       "#123456",
       {{"a", "1", false, true, ""}, {"s", "secret", true, true, ""}, {"off", "x", false, false, ""}}},
      {"Prod", std::nullopt, {}}};

  const auto out = export_insomnia({c}, environments, std::chrono::system_clock::now()).value();
  const ParsedImport back = import_insomnia_text(out.files.at(0).content, "Native");
  ASSERT_EQ(back.collections.size(), 1u);
  const Collection& got = back.collections[0];
  EXPECT_EQ(got.variables, c.variables);
  EXPECT_FALSE(got.root.auth);  // the workspace carries none
  const AuthConfig handed = *c.root.auth;
  EXPECT_EQ(got.root.requests.at(0).auth, handed);
  EXPECT_EQ(got.root.requests.at(1).auth, own.auth);
  ASSERT_EQ(got.root.folders.size(), 2u);
  EXPECT_EQ(got.root.folders[0].auth, handed);
  EXPECT_EQ(got.root.folders[0].requests.at(0).auth.type, AuthType::Inherit);
  EXPECT_FALSE(got.root.folders[0].folders.at(0).auth);
  EXPECT_FALSE(got.root.folders[1].auth);
  EXPECT_EQ(got.root.folders[1].requests.at(0).auth.type, AuthType::Inherit);

  ASSERT_EQ(back.environments.size(), 2u);
  EXPECT_EQ(back.environments[0].name, "Dev");
  EXPECT_EQ(back.environments[0].color, "#123456");
  EXPECT_EQ(back.environments[0].variables,
            (std::vector<Variable>{{"a", "1", false, true, ""}, {"s", "secret", false, true, ""}}));
  EXPECT_EQ(back.environments[1], (Environment{"Prod", std::nullopt, {}}));
}

//! The requests of a one-collection export read back, in the order written.
std::vector<RequestTabState> exported_and_read_back(std::vector<RequestTabState> requests) {
  Collection c;
  c.name = "Query";
  c.root = testing::folder("Query", std::move(requests));
  const auto out = export_insomnia({c}, {}, std::chrono::system_clock::now());
  EXPECT_TRUE(out) << out.error().message;
  if (!out) return {};
  const ParsedImport back = import_insomnia_text(out->files.at(0).content, "Query");
  EXPECT_EQ(back.collections.size(), 1u);
  return back.collections.empty() ? std::vector<RequestTabState>{} : back.collections[0].root.requests;
}

std::vector<std::pair<std::string, std::string>> pairs(const std::vector<KeyValueRow>& rows) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& row : rows) out.emplace_back(row.key, row.value);
  return out;
}

// The URL goes out without its query; a pair only the URL held comes back as a parameter,
// so the URL is the same again. One the params table holds is written once, as before.
TEST(InsomniaRoundTrip, AQueryTheParamsTableDoesNotHoldComesBack) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string name, url;
    Pairs params;       // enabled rows
    Pairs parameters;   // as read back
    std::string url_back;
  };
  const Case cases[] = {
      {"empty params", "https://x/h?q=1&r=caf%C3%A9", {}, {{"q", "1"}, {"r", "caf%C3%A9"}}, "https://x/h?q=1&r=caf%C3%A9"},
      {"params hold the query", "https://x/h?q=1&r=2", {{"q", "1"}, {"r", "2"}}, {{"q", "1"}, {"r", "2"}},
       "https://x/h?q=1&r=2"},
      // The row's value is the one sent in its place (the editor keeps the two apart).
      {"a row of the same key", "https://x/h?page=2", {{"page", "{{page}}"}}, {{"page", "{{page}}"}},
       "https://x/h?page={{page}}"},
      {"params hold part of it", "https://x/h?q=1&r=2&q=3", {{"q", "1"}}, {{"q", "1"}, {"r", "2"}, {"q", "3"}},
       "https://x/h?q=1&r=2&q=3"},
      {"a row the URL lacks", "https://x/h?q=1", {{"q", "1"}, {"extra", "e"}}, {{"q", "1"}, {"extra", "e"}},
       "https://x/h?q=1&extra=e"},
      {"no query", "https://x/h", {}, {}, "https://x/h"},
  };
  for (const Case& c : cases) {
    RequestTabState tab = testing::request(c.name, c.url);
    for (const auto& [key, value] : c.params) tab.params.push_back({"p-" + key, key, value, "", true});
    const auto back = exported_and_read_back({tab});
    ASSERT_EQ(back.size(), 1u) << c.name;
    EXPECT_EQ(pairs(back[0].params), c.parameters) << c.name;
    EXPECT_EQ(back[0].url, c.url_back) << c.name;
  }
  // r=caf%C3%A9 is r=café.
  const auto back = exported_and_read_back({testing::request("Encoded", "https://x/h?q=1&r=caf%C3%A9")});
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(url::percent_decode(back[0].params.at(1).value), "café");
}

// Variables that are JSON nested past the reader's tree bound are still JSON: they are
// written and read back as their text, compacted (laid out only when they are not that
// deep); only text that is not JSON is null.
TEST(InsomniaRoundTrip, GraphqlVariablesPastTheDepthBoundComeBack) {
  constexpr int kDepth = 129;
  std::string deep;
  for (int i = 0; i < kDepth; ++i) deep += "{\"a\": ";
  deep += "1";
  for (int i = 0; i < kDepth; ++i) deep += "}";
  std::string compact;
  for (int i = 0; i < kDepth; ++i) compact += "{\"a\":";
  compact += "1";
  for (int i = 0; i < kDepth; ++i) compact += "}";

  struct Case {
    std::string variables, back;
  };
  for (const Case& c : {Case{deep, compact}, Case{"{\"x\": [1, 2]}", "{\n  \"x\": [\n    1,\n    2\n  ]\n}"}, Case{"{not json", ""},
                        Case{deep.substr(0, deep.size() - 1), ""}}) {
    RequestTabState tab = testing::request("Gql", "https://x/graphql");
    tab.protocol = RequestProtocol::Graphql;
    tab.body_mode = BodyMode::Graphql;
    tab.body = "query Q { a }";
    tab.graphql_variables = c.variables;
    const auto back = exported_and_read_back({tab});
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].body, "query Q { a }") << c.variables.substr(0, 40);
    EXPECT_EQ(back[0].graphql_variables, c.back) << c.variables.substr(0, 40);
  }
}

}  // namespace
}  // namespace corvanite::transfer
