// Bruno collection folders both ways: the folder import on real temporary folders (order,
// skipped entries, folder.bru, environments, read errors, a directory link back to its
// parent), the export's folder assembly, round trips through a written folder, and the
// corpus folders counted against `find`.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/transfer/bruno/bru_writer.h"
#include "core/transfer/bruno/bruno_folder_import.h"
#include "core/transfer/export/export_file_names.h"
#include "core/transfer/export/export_formats.h"
#include "core/transfer/import_paths.h"
#include "core/transfer/import_preview.h"
#include "tests/core/transfer/import_fixtures.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace corvanite::transfer {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using corvanite::testing::shell_output;
using corvanite::testing::shell_quote;

// Builds the smallest text that imports as a request: a meta block and a get block. An empty `seq`
// drops the whole line, which is how a test gets a request without a position. The value is pasted
// in as given, so "1.5" and "NaN" reach the importer unchanged.
std::string request_text(std::string_view name, std::string_view seq) {
  std::string text = "meta {\n  name: " + std::string(name) + "\n";
  if (!seq.empty()) text += "  seq: " + std::string(seq) + "\n";
  return text + "}\n\nget {\n  url: https://h.test/" + std::string(name) + "\n}\n";
}

// Parent folders are made first, so a test can name a deep path in one call; a second write to the
// same path replaces the text.
void write_at(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  write_file(path, text);
}

// Names of the folder's own requests in stored order, sub-folders left out, so one comparison
// checks both membership and sorting.
std::vector<std::string> request_names(const Folder& folder) {
  std::vector<std::string> names;
  for (const auto& r : folder.requests) names.push_back(r.name);
  return names;
}

std::vector<std::string> folder_names(const Folder& folder) {
  std::vector<std::string> names;
  for (const auto& f : folder.folders) names.push_back(f.name);
  return names;
}

//! Ids are fresh on every import: blank them so that two imports compare. Rows without a
//! key have no `.bru` form either: drop them.
void strip_ids(Folder& folder) {
  const auto keyless = [](const KeyValueRow& row) { return row.key.empty(); };
  for (auto& r : folder.requests) {
    // Only these three lists lose their keyless rows; `form_data` rows are kept and must survive
    // the round trip even with an empty key.
    std::erase_if(r.params, keyless);
    std::erase_if(r.headers, keyless);
    std::erase_if(r.url_encoded, keyless);
    r.id.clear();
    for (auto& row : r.params) row.id.clear();
    for (auto& row : r.headers) row.id.clear();
    for (auto& row : r.url_encoded) row.id.clear();
    for (auto& field : r.form_data) field.id.clear();
  }
  // Sub-folders hold requests with fresh ids too, so the whole tree has to be walked before two
  // trees can be equal.
  for (auto& f : folder.folders) strip_ids(f);
}

// File names in an export are relative and start with the collection's folder ("API/bruno.json"),
// so `dir` is the parent of what gets written and an import must be pointed one level below it.
void write_export(const fs::path& dir, const FormatFiles& files) {
  for (const auto& f : files.files) write_at(dir / f.name, f.content);
}

// Each test gets its own temporary directory. `dir` is only a path at first: the collection folder
// appears on disk with the first `write_at`.
class BrunoFolderTest : public ::testing::Test {
 protected:
  corvanite::testing::TempDir tmp;
  // Initialised from `tmp`, so it has to stay declared after it. "Coll" is also the collection
  // name expected when the manifest gives none.
  fs::path dir = tmp.path() / "Coll";
};

TEST_F(BrunoFolderTest, NameOrderSkipsAndEnvironments) {
  write_at(dir / "bruno.json", R"({"version":"1","name":"Shop"})");
  // One file, three outcomes: the ntlm mode becomes auth of type None with a warning, the
  // pre-request variables become collection variables (`~` marks a disabled one), and headers and
  // script together give a single warning.
  write_at(dir / "collection.bru",
           "auth {\n  mode: ntlm\n}\n\nvars:pre-request {\n  base: {{ host }}\n  ~off: 1\n}\n\n"
           "headers {\n  A: b\n}\n\nscript:pre-request {\n  x()\n}\n");
  // The file names z1, z2, z3 run against the `seq` values 2, 1, 1.5, so the expected order one,
  // one and a half, two can only come from `seq`, compared as a fraction and not cut to an
  // integer.
  write_at(dir / "z1.bru", request_text("two", "2"));
  write_at(dir / "z2.bru", request_text("one", "1"));
  write_at(dir / "z3.bru", request_text("one and a half", "1.5"));
  // First by file name but without `seq`, so it must land behind every numbered request. The NaN
  // below counts as no number and lands there as well.
  write_at(dir / "a-missing.bru", request_text("missing", ""));
  write_at(dir / "b-nan.bru", request_text("nan", "NaN"));
  // Only a directory called `environments` is special; a file of that name is an ordinary request,
  // placed fourth by its 9.
  write_at(dir / "environments.bru", request_text("environments", "9"));
  write_at(dir / "folder.bru", "meta {\n  name: not a request\n}\n");
  // The extension is matched with its case: were this file read, its `seq` of 0 would put "caps"
  // at the head of the list.
  write_at(dir / "GET.BRU", request_text("caps", "0"));
  write_at(dir / "notes.txt", request_text("text", "0"));
  // A `.bru` file with a meta block and no method block is no request; it costs a warning, not the
  // import.
  write_at(dir / "docs.bru", "meta {\n  name: docs\n}\n");
  // Entering this directory or `.git` would add a folder to the list checked below.
  write_at(dir / "node_modules" / "x.bru", request_text("dep", "0"));
  write_at(dir / ".git" / "x.bru", request_text("git", "0"));
  // Environments are taken from the collection's top level only: this file must not raise the
  // count of one environment checked below.
  write_at(dir / "Sub" / "environments" / "x.bru", request_text("deep env", "0"));
  // The meta name replaces the directory name, and `seq` 1 puts this folder ahead of "Another",
  // which has none and would win by name.
  write_at(dir / "Sub" / "folder.bru", "meta {\n  name: Renamed\n  seq: 1\n}\n\nauth {\n  mode: bearer\n}\n\n"
                                       "auth:bearer {\n  token: {{t}}\n}\n");
  write_at(dir / "Sub" / "in.bru", request_text("inside", ""));
  write_at(dir / "Another" / "in.bru", request_text("other", ""));
  // The environment is named after the file without its extension. Entries of the secret list
  // carry names only, so they come back with an empty value and the secret mark, and `~` disables
  // them as it does in `vars`.
  write_at(dir / "environments" / "Production.bru",
           "vars {\n  host: {{ base }}\n  ~debug: true\n}\nvars:secret [\n  token,\n  ~old\n]\n");
  write_at(dir / "environments" / "notes.txt", "vars {\n}\n");

  const auto parsed = import_bruno_folder(dir);
  ASSERT_TRUE(parsed) << parsed.error().message;
  ASSERT_EQ(parsed->collections.size(), 1u);
  const Collection& c = parsed->collections[0];
  EXPECT_EQ(c.name, "Shop");
  EXPECT_EQ(c.root.auth->type, AuthType::None);
  // The fields are key, value, secret, enabled and description. Blanks inside the braces are
  // trimmed on the way in: `{{ host }}` is read as `{{host}}`.
  EXPECT_EQ(c.variables, (std::vector<Variable>{{"base", "{{host}}", false, true, ""}, {"off", "1", false, false, ""}}));
  EXPECT_EQ(request_names(c.root),
            (std::vector<std::string>{"one", "one and a half", "two", "environments", "missing", "nan"}));
  EXPECT_EQ(folder_names(c.root), (std::vector<std::string>{"Renamed", "Another"}));
  EXPECT_EQ(c.root.folders[0].auth->bearer.token, "{{t}}");
  EXPECT_EQ(request_names(c.root.folders[0]), std::vector<std::string>{"inside"});
  // The whole list is compared, so the entries skipped above without a word, such as `notes.txt`
  // and the root `folder.bru`, must stay silent.
  EXPECT_EQ(parsed->warnings,
            (std::vector<std::string>{"Shop: ntlm auth is not supported; it was imported without auth.",
                                      "Collection-level headers / scripts in collection.bru were skipped.",
                                      "docs.bru: no HTTP method block, skipped."}));
  ASSERT_EQ(parsed->environments.size(), 1u);
  EXPECT_EQ(parsed->environments[0].name, "Production");
  EXPECT_EQ(parsed->environments[0].variables,
            (std::vector<Variable>{{"host", "{{base}}", false, true, ""},
                                   {"debug", "true", false, false, ""},
                                   {"token", "", true, true, ""},
                                   {"old", "", true, false, ""}}));
}

TEST_F(BrunoFolderTest, CollectionNameFromTheManifestOrTheFolder) {
  struct Case {
    std::string manifest;
    std::string name;
  };
  // An empty string is a name and is kept. A missing name, one that is not a string, or a manifest
  // that is not JSON falls back to the folder's name, and none of these fails the import.
  const Case cases[] = {{R"({"name":"Named"})", "Named"}, {R"({"name":""})", ""}, {R"({"version":"1"})", "Coll"},
                        {"not json", "Coll"}, {R"({"name":5})", "Coll"}};
  for (const auto& c : cases) {
    write_at(dir / "bruno.json", c.manifest);
    EXPECT_EQ(import_bruno_folder(dir)->collections.at(0).name, c.name) << c.manifest;
  }
  // With a trailing slash the last component of a filesystem path is empty, so the fallback name
  // has to be found without it. The manifest left by the last case still gives no usable name.
  EXPECT_EQ(import_bruno_folder(dir.string() + "/")->collections.at(0).name, "Coll");

  // A request file chosen by its bare name, from inside the collection folder.
  write_at(dir / "one.bru", request_text("one", "1"));
  // A bare file name has an empty parent path, so the manifest must be looked up in the working
  // directory. That directory belongs to the whole process, hence it is put back before the
  // checks.
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  const auto sources = import_from_paths({"one.bru"});
  fs::current_path(before);
  EXPECT_EQ(sources.sources.at(0).format, ImportFormat::Bruno) << sources.sources.at(0).error.value_or("");
  EXPECT_EQ(sources.collections.at(0).root.requests.size(), 1u);
}

TEST_F(BrunoFolderTest, UnreadableRequestFailsOnlyItsSource) {
  // An empty object is manifest enough to make the folder a collection.
  write_at(dir / "bruno.json", "{}");
  write_at(dir / "ok.bru", request_text("ok", "1"));
  fs::create_directories(dir / "Sub");
  fs::create_symlink(tmp.path() / "nowhere", dir / "Sub" / "folder.bru");  // unreadable folder.bru: no meta, no auth
  write_at(dir / "Sub" / "in.bru", request_text("in", "1"));
  ASSERT_TRUE(import_bruno_folder(dir));
  // With its `folder.bru` unreadable the sub-folder still imports and keeps its directory name.
  EXPECT_EQ(import_bruno_folder(dir)->collections[0].root.folders.at(0).name, "Sub");

  const fs::path other = tmp.path() / "other.json";
  // A healthy second source, to show that the failure of the first does not stop the rest.
  write_file(other, native_text({nested_collection("Other")}));
  // The byte E9 opens a three-byte UTF-8 sequence, and the line break after it cannot continue
  // one, so the text is invalid.
  write_at(dir / "bad.bru", "meta {\n  name: caf\xE9\n}\n");
  // The chosen file is the good one. It stands for its whole collection, so the error names its
  // neighbour `bad.bru`.
  const auto sources = import_from_paths({(dir / "ok.bru").string(), other.string()});
  ASSERT_EQ(sources.sources.size(), 2u);
  EXPECT_EQ(sources.sources[0].error, "Storage error: Cannot read '" + (dir / "bad.bru").string() +
                                          "': not valid UTF-8 text");
  EXPECT_EQ(sources.sources[1].error, std::nullopt);
  // Only "Other" is left: a source that fails adds no half-read collection.
  EXPECT_EQ(sources.collections.size(), 1u);

  // Removed first so that the dangling link is the only thing left to fail.
  fs::remove(dir / "bad.bru");
  // The same kind of link is forgiven for `folder.bru` above, but under a request's name it fails
  // the folder.
  fs::create_symlink(tmp.path() / "nowhere", dir / "gone.bru");
  // Called directly, the importer gives the bare message; the "Storage error: " prefix seen above
  // appears when the error comes through `import_from_paths`.
  EXPECT_EQ(import_bruno_folder(dir).error().message,
            "Cannot read '" + (dir / "gone.bru").string() + "': No such file or directory");
}

TEST_F(BrunoFolderTest, LinkBackToAnAncestorIsSkippedWithAWarning) {
  write_at(dir / "bruno.json", "{}");
  write_at(dir / "A" / "r.bru", request_text("in A", ""));
  write_at(dir / "Shared" / "s.bru", request_text("shared", ""));
  // A relative link is resolved from the directory that holds it, so `A/up` is the collection
  // folder itself and following it would descend without end.
  fs::create_directory_symlink("..", dir / "A" / "up");
  // Leads to a sibling, not an ancestor. The folder it gives is named after the link, "side", and
  // not after its target.
  fs::create_directory_symlink("../Shared", dir / "A" / "side");
  const auto parsed = import_bruno_folder(dir);
  ASSERT_TRUE(parsed) << parsed.error().message;
  // Neither folder has a `seq`, so "A" comes before "Shared".
  const Folder& a = parsed->collections[0].root.folders.at(0);
  EXPECT_EQ(folder_names(a), std::vector<std::string>{"side"});  // a link elsewhere is followed
  EXPECT_EQ(request_names(a.folders[0]), std::vector<std::string>{"shared"});
  EXPECT_EQ(parsed->warnings, std::vector<std::string>{"'A/up' leads back to a folder that contains it; it was skipped."});
}

// The import reads nothing outside the chosen folder: links that lead out of it (to a
// request file, a folder, the environments) are skipped with a warning; links that stay
// inside are followed; a FIFO under a request's name fails the folder at once.
TEST_F(BrunoFolderTest, LinksOutOfTheChosenFolderAreSkippedAndFifosFailAtOnce) {
  // A sibling of the collection folder within the same temporary directory, so it is readable and
  // only the boundary check keeps it out.
  const fs::path outside = tmp.path() / "outside";
  write_at(outside / "secret.bru", request_text("outside", ""));
  write_at(outside / "env" / "Prod.bru", "vars {\n  token: leaked\n}\n");
  write_at(dir / "bruno.json", "{}");
  write_at(dir / "own.bru", request_text("own", "1"));
  // The target lies inside the folder, so the link counts as a request of its own; this is why
  // "own" is expected twice.
  fs::create_symlink(dir / "own.bru", dir / "alias.bru");
  fs::create_symlink(outside / "secret.bru", dir / "out.bru");
  fs::create_directory_symlink(outside, dir / "Elsewhere");
  fs::create_directory_symlink(outside / "env", dir / "environments");
  const auto parsed = import_bruno_folder(dir);
  ASSERT_TRUE(parsed) << parsed.error().message;
  const Folder& root = parsed->collections[0].root;
  EXPECT_EQ(request_names(root), (std::vector<std::string>{"own", "own"}));
  EXPECT_TRUE(root.folders.empty());
  EXPECT_TRUE(parsed->environments.empty());
  // The list is exact: one line for the linked folder and one for the linked request. The
  // `environments` link shows its effect in the empty environment list above.
  EXPECT_EQ(parsed->warnings, (std::vector<std::string>{"'Elsewhere' leads out of the chosen folder; it was skipped.",
                                                        "out.bru: a link to a file outside the chosen folder, skipped."}));

  // Opening a FIFO for reading waits until somebody opens it for writing. The importer therefore
  // has to look at the file type before it opens the file, or this test would hang instead of
  // failing.
  ASSERT_EQ(::mkfifo((dir / "piped.bru").c_str(), 0600), 0);
  auto piped = import_bruno_folder(dir);
  ASSERT_FALSE(piped);
  EXPECT_EQ(piped.error().message,
            "Cannot read '" + (dir / "piped.bru").string() + "': it is a FIFO, not a regular file");
}

TEST(BrunoExport, FolderAssembly) {
  // Three variables of which the first is secret; with the third disabled, the one file shows all
  // three forms: `key0` under secrets, `key1` plain, `key2` with `~`.
  Environment env = environment("Prod", 3, 1);
  env.variables[2].enabled = false;
  Environment empty = environment("Empty", 0, 0);
  // Without a collection the environments still need a folder with a manifest to live in, so the
  // export makes one called "Corvanite environments".
  const auto only_envs = render_bruno_export({}, {env, empty});
  ASSERT_TRUE(only_envs);
  std::vector<std::string> names;
  for (const auto& f : only_envs->files) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Corvanite environments/bruno.json",
                                             "Corvanite environments/environments/Prod.bru",
                                             "Corvanite environments/environments/Empty.bru"}));
  EXPECT_EQ(only_envs->files[0].content,
            "{\n  \"version\": \"1\",\n  \"name\": \"Corvanite environments\",\n  \"type\": \"collection\",\n"
            "  \"ignore\": [\n    \"node_modules\",\n    \".git\"\n  ]\n}");
  // Only the name of `key0` is written; its value must not appear anywhere in the file.
  EXPECT_EQ(only_envs->files[1].content, "vars {\n  key1: value1\n  ~key2: value2\n}\n\nvars:secret [\n  key0\n]\n");
  // An environment without variables keeps an empty `vars` block and so still has a file to be
  // read back from.
  EXPECT_EQ(only_envs->files[2].content, "vars {\n}\n");
  EXPECT_EQ(only_envs->warnings, std::vector<std::string>{
                                     "Bruno never stores secret values in files: secret variables are listed by name "
                                     "only."});

  // "API" and "api" differ only in case and would share one directory on a file system that
  // ignores case, so the second is written as "api 2".
  Collection a = nested_collection("API");
  RequestTabState socket = request("Live", "ws://h");
  socket.protocol = RequestProtocol::Websocket;
  socket.pre_request_script = "x()";
  RequestTabState jwt = request("Signed", "https://h");
  jwt.auth.type = AuthType::Jwt;
  RequestTabState upload = request("Upload", "https://h");
  upload.body_mode = BodyMode::Binary;
  upload.body = "/home/u/file.bin";
  a.root.requests.insert(a.root.requests.end(), {socket, jwt, upload});
  Collection b = nested_collection("api");
  // The socket request sits in both collections, which makes the count in the warning 2: it is
  // summed over the whole export, not per collection.
  b.root.requests.push_back(socket);
  const auto two = render_bruno_export({a, b}, {environment("Dev", 1, 0)});
  ASSERT_TRUE(two);
  EXPECT_EQ(two->files.front().name, "API/bruno.json");
  std::size_t env_files = 0;
  // Adds 1 for each match. The single environment is expected twice because every exported
  // collection gets its own copy.
  for (const auto& f : two->files) env_files += f.name.ends_with("/environments/Dev.bru");
  EXPECT_EQ(env_files, 2u);
  const auto collection_bru = std::find_if(two->files.begin(), two->files.end(),
                                           [](const ExportFile& f) { return f.name == "api 2/collection.bru"; });
  ASSERT_NE(collection_bru, two->files.end());
  // The blanks around the key "spaced" are written as they stand, although reading the row back
  // does not keep them; the round trip test drops that variable for this reason.
  EXPECT_EQ(collection_bru->content,
            "auth {\n  mode: bearer\n}\n\nauth:bearer {\n  token: root-token-s\n}\n\nvars:pre-request {\n"
            "  base: https://api.test\n  token: var-secret\n  ~ spaced : v\n}\n");
  EXPECT_EQ(two->warnings,
            (std::vector<std::string>{
                "2 WebSocket / gRPC / MQTT / Socket.IO requests were left out: Bruno files only hold HTTP and GraphQL "
                "requests.",
                "Scripts were copied as written: Bruno uses bru / req / res instead of pm.*, so review them in Bruno.",
                "Bruno has no JWT auth: written as an empty bearer token for Signed.",
                "Bruno files hold no binary body: the file path was left out for Upload."}));
}

// A native tree written as a Bruno folder and read back: HTTP and GraphQL requests, folders,
// auth and variables come back; other protocols are counted as left out.
TEST_F(BrunoFolderTest, NativeTreeRoundTrip) {
  Collection c = nested_collection("Shop");
  c.variables.pop_back();  // blanks around a key do not survive a `.bru` row
  std::vector<Variable> expected_variables = c.variables;
  for (auto& v : expected_variables) v = {v.key, v.value, false, v.enabled, ""};  // no secret mark, no description
  RequestTabState graph = request("Graph", "https://g.test/graphql");
  graph.protocol = RequestProtocol::Graphql;
  graph.body = "{ me }";
  RequestTabState mqtt = request("Broker", "mqtt://h");
  mqtt.protocol = RequestProtocol::Mqtt;
  c.root.requests.push_back(graph);
  c.root.requests.push_back(mqtt);
  const auto files = render_bruno_export({c}, {});
  ASSERT_TRUE(files);
  // The wording follows the count: "1 ... request was" here, "2 ... requests were" in the test
  // above.
  EXPECT_TRUE(files->warnings.at(0).starts_with("1 WebSocket / gRPC / MQTT / Socket.IO request was left out"));
  write_export(tmp.path(), *files);
  // The export put everything under a folder named after the collection, so that folder is the one
  // to read.
  const auto back = import_bruno_folder(tmp.path() / "Shop");
  ASSERT_TRUE(back) << back.error().message;
  const Collection& read = back->collections.at(0);
  EXPECT_EQ(read.name, "Shop");
  EXPECT_EQ(read.variables, expected_variables);
  EXPECT_EQ(read.root.auth, c.root.auth);
  // "Broker" is missing because MQTT requests are left out, while "Graph" keeps its place after
  // the other two.
  EXPECT_EQ(request_names(read.root), (std::vector<std::string>{"A list", "B create", "Graph"}));
  // The GraphQL request is recognised after the trip by its POST method and GraphQL body mode.
  EXPECT_EQ(read.root.requests[2].method, HttpMethod::Post);
  EXPECT_EQ(read.root.requests[2].body_mode, BodyMode::Graphql);
  ASSERT_EQ(folder_names(read.root), std::vector<std::string>{"Users"});
  // A folder without auth of its own must come back with no value at all, which is different from
  // auth of type None.
  EXPECT_EQ(read.root.folders[0].auth, std::nullopt);
  EXPECT_EQ(read.root.folders[0].folders.at(0).auth->basic.password, "folder-password-s");
  EXPECT_EQ(request_names(read.root.folders[0].folders[0]),
            (std::vector<std::string>{"E one", "F two", "G three"}));
}

//! Request files the way `find` counts them: every `*.bru` outside `environments`,
//! `node_modules` and dot folders, less `collection.bru` and `folder.bru`.
std::size_t find_request_files(const fs::path& dir) {
  // `-mindepth 1` exempts the start folder from the name tests, so it is not pruned for its own
  // name. A pruned directory makes the left side of `-o` true, and the right side with `-print` is
  // then not run for it.
  const std::string out = shell_output(
      "find " + shell_quote(dir.string()) +
      " -mindepth 1 \\( -type d \\( -name environments -o -name node_modules -o -name '.*' \\) -prune \\) -o "
      "-name '*.bru' ! -name collection.bru ! -name folder.bru -print | wc -l");
  // `stoul` skips the blanks some versions of `wc` put in front and stops at the line break.
  return std::stoul(out);
}

// Counts the whole tree, as `find` does, where `request_names` looks at one level.
std::size_t count_requests(const Folder& folder) {
  std::size_t n = folder.requests.size();
  for (const auto& f : folder.folders) n += count_requests(f);
  return n;
}

// The corpus folders that hold a manifest import with the counts `find` gives, and import
// again unchanged after a Bruno export of what they gave.
TEST(BrunoCorpus, FoldersImportAndRoundTrip) {
  // The corpus lies beside the source directory, not in it; where it is absent the test is
  // skipped, not failed.
  const fs::path corpus = fs::path(CORVANITE_SOURCE_DIR).parent_path() / "shared/corpus/bruno";
  if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  const fs::path folders[] = {corpus / "altinn-dialogporten-bruno", corpus / "fostercommerce-craftnet-api-collection",
                              corpus / "amsterdam-haal-centraal-proxy-cors/bruno"};
  for (const auto& folder : folders) {
    SCOPED_TRACE(folder.string());
    const auto parsed = import_bruno_folder(folder);
    ASSERT_TRUE(parsed) << parsed.error().message;
    std::size_t skipped = 0;
    // A file without a method block is in the count of `find` but not among the requests. Each
    // leaves one such warning, so requests plus warnings must equal the files found.
    for (const auto& w : parsed->warnings) skipped += w.ends_with(": no HTTP method block, skipped.");
    const Collection& c = parsed->collections.at(0);
    EXPECT_EQ(count_requests(c.root) + skipped, find_request_files(folder));
    // Fails only if an `environments` directory exists and nothing came out of it; a folder
    // without one may give none.
    EXPECT_FALSE(parsed->environments.empty() && fs::exists(folder / "environments"));

    // The preview must promise the same number of requests as the import delivers.
    const auto preview = build_import_preview({folder.string()});
    ASSERT_EQ(preview.collections.size(), 1u);
    EXPECT_EQ(preview.collections[0].requests, count_requests(c.root));

    // A new directory for each corpus folder keeps one export from being read together with
    // another.
    corvanite::testing::TempDir out;
    const auto files = render_bruno_export(parsed->collections, parsed->environments);
    ASSERT_TRUE(files);
    write_export(out.path(), *files);
    // The exporter derives the directory from the collection's name, which may hold characters
    // unfit for a file name, so the test has to apply the same function to find it.
    const auto again = import_bruno_folder(out.path() / sanitize_file_name(c.name));
    ASSERT_TRUE(again) << again.error().message;
    // Worked on as copies, since `strip_ids` changes the tree and `c` refers to the parsed result.
    Collection first = c;
    Collection second = again->collections.at(0);
    strip_ids(first.root);
    strip_ids(second.root);
    EXPECT_EQ(second, first) << reader::to_json_text(second) << "\n" << reader::to_json_text(first);
    EXPECT_EQ(again->environments, parsed->environments);
  }

  // Chosen alone, a `.bru` file stands for its collection when its own folder holds the
  // manifest; otherwise (a sub-folder's request, an environment) it is read as JSON or YAML.
  const fs::path craftnet = corpus / "fostercommerce-craftnet-api-collection";
  // `collection.bru` is not a request itself, yet choosing it selects the whole collection; the
  // source still reports the file that was chosen.
  const auto from_file = build_import_preview({(craftnet / "collection.bru").string()});
  EXPECT_EQ(from_file.sources.at(0).format, ImportFormat::Bruno);
  EXPECT_EQ(from_file.sources.at(0).file_name, "collection.bru");
  EXPECT_EQ(from_file.collections.at(0).requests, 4u);
  // Neither file has `bruno.json` in its own folder, and the search does not go further up, so
  // both end in the JSON or YAML error.
  for (const fs::path& file : {craftnet / "plugin-licenses/create.bru", craftnet / "environments/environment.bru"}) {
    const auto alone = build_import_preview({file.string()});
    EXPECT_TRUE(alone.sources.at(0).error.value_or("").find("is not a JSON or YAML file") != std::string::npos)
        << file;
  }
  // The manifest is one level down, in `bruno`. Sub-folders are not searched for it, so the parent
  // is refused with a message that says what to choose.
  const auto above = build_import_preview({(corpus / "amsterdam-haal-centraal-proxy-cors").string()});
  EXPECT_EQ(above.sources.at(0).error,
            "Invalid configuration: 'amsterdam-haal-centraal-proxy-cors' is a folder without bruno.json: choose a "
            "Bruno collection folder or a file");
}

}  // namespace
}  // namespace corvanite::transfer
