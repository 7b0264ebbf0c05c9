// The export core on a real engine (temporary data folder, keychain in memory): the
// choice checks, the tree rebuilt from a stored collection, every secret under every
// mode, the native file's name, and the plan and the written files agreeing.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/environments.h"
#include "core/storage/secret_vault.h"
#include "core/transfer/export/export_build.h"
#include "core/transfer/export/export_run.h"
#include "core/transfer/native_import.h"
#include "core/url/url_password.h"
#include "tests/support/engine_fixture.h"

namespace corvanite::transfer {
namespace {

namespace fs = std::filesystem;
using ::corvanite::testing::read_file_bytes;

AuthConfig auth_of(AuthType type) {
  AuthConfig auth;
  auth.type = type;
  return auth;
}

AuthConfig bearer(std::string token) {
  AuthConfig auth = auth_of(AuthType::Bearer);
  auth.bearer.token = std::move(token);
  return auth;
}

CollectionFolder stored_folder(std::string path, std::string name, std::optional<AuthConfig> auth = std::nullopt) {
  return {"fld-" + path, std::move(name), std::move(path), std::nullopt, std::move(auth)};
}

SavedRequestItem stored_request(std::string id, std::optional<std::string> folder_path) {
  SavedRequestItem item;
  item.id = id;
  item.collection_id = "col-x";
  item.folder_path = std::move(folder_path);
  item.name = "R " + id;
  item.url = "https://api.test/" + id;
  return item;
}

std::vector<std::string> names_of(const std::vector<Folder>& folders) {
  std::vector<std::string> out;
  for (const auto& f : folders) out.push_back(f.name);
  return out;
}

std::vector<std::string> ids_of(const std::vector<RequestTabState>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.id);
  return out;
}

std::vector<std::string> files_under(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) out.push_back(fs::relative(entry.path(), root).generic_string());
  }
  std::ranges::sort(out);
  return out;
}

class ExportBuild : public ::corvanite::testing::EngineFixture {
 protected:
  void store(CollectionSummary summary) { update_collection_cache(*engine.collections, std::move(summary)); }

  //! Stored as the collection's entry (before the collection is listed: for the file that
  //! keeps its owner once it is).
  std::string keep_secret(const std::string& collection, const std::string& id, const std::string& value) {
    return set_secret(collection_vault(engine.storage.vault, collection), id, value).value();
  }

  CollectionSummary summary(std::string id, std::string name) {
    CollectionSummary s;
    s.id = std::move(id);
    s.name = std::move(name);
    s.workspace_id = std::string(kDefaultWorkspaceId);
    return s;
  }

  ExportBundle build(ExportOptions options) {
    auto bundle = build_export_files(engine, options);
    EXPECT_TRUE(bundle) << bundle.error().display();
    return bundle ? std::move(*bundle) : ExportBundle{};
  }
};

TEST_F(ExportBuild, ChoiceAndLookupFailuresWriteNothing) {
  store(summary("col-a", "A"));
  ASSERT_TRUE(save_environment(storage(), kDefaultWorkspaceId, "env-a", "Dev", false, {}, std::nullopt));
  struct Case {
    ExportOptions options;
    CoreErrorKind kind;
    std::string message;
  };
  const Case cases[] = {
      {{ExportFormat::Corvanite, {}, {}, SecretMode::Include}, CoreErrorKind::InvalidConfig,
       "Choose at least one collection or environment to export"},
      {{ExportFormat::Bruno, {}, {}, SecretMode::Omit}, CoreErrorKind::InvalidConfig,
       "Choose at least one collection or environment to export"},
      {{ExportFormat::Corvanite, {"col-a", "col-b"}, {}, SecretMode::Placeholder}, CoreErrorKind::NotFound,
       "Collection 'col-b' not found"},
      {{ExportFormat::Corvanite, {"col-a"}, {"env-a", "env-z"}, SecretMode::Placeholder}, CoreErrorKind::NotFound,
       "Environment 'env-z' not found"},
  };
  const fs::path target = dir / "out";
  for (const auto& c : cases) {
    auto plan = export_collections_plan(engine, c.options);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().kind, c.kind);
    EXPECT_EQ(plan.error().message, c.message);
    auto written = export_collections(engine, c.options, (target / "x.json").string());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, c.message);
  }
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(ExportBuild, TreeRebuiltFromFolderPaths) {
  CollectionSummary s = summary("col-t", "Tree");
  s.auth = auth_of(AuthType::Inherit);
  s.folders = {
      stored_folder("a/b", "Bee", bearer("{{b}}")),  // listed before its parent
      stored_folder("a", "Ay", auth_of(AuthType::None)),
      stored_folder("x/y", "  "),  // blank: named by its whole path
      stored_folder("/c//d/", "Dee"),
      stored_folder("i", "Inherits", auth_of(AuthType::Inherit)),
      stored_folder("//", "nothing"),
  };
  s.folders[1].network = NetworkSettings{};
  s.folders[1].network->timeout_ms = 5;
  s.requests = {stored_request("r1", "a/b"),     stored_request("r2", "missing"), stored_request("r3", "/c//d/"),
                stored_request("r4", std::nullopt), stored_request("r5", "a"),     stored_request("r6", "x/y"),
                stored_request("r7", "")};
  s.requests[0].auth = auth_of(AuthType::Inherit);
  store(s);

  const ExportBundle bundle = build({ExportFormat::Corvanite, {"col-t"}, {}, SecretMode::Placeholder});
  ASSERT_EQ(bundle.collections.size(), 1u);
  const Collection& c = bundle.collections[0];
  EXPECT_EQ(c.name, "Tree");
  EXPECT_TRUE(c.variables.empty());
  const Folder& root = c.root;
  EXPECT_EQ(root.name, "");
  EXPECT_FALSE(root.auth);  // the collection's `inherit` is left out
  EXPECT_EQ(ids_of(root.requests), (std::vector<std::string>{"r2", "r3", "r4", "r7"}));
  EXPECT_EQ(names_of(root.folders), (std::vector<std::string>{"Ay", "x", "c", "Inherits"}));

  const Folder& a = root.folders[0];
  ASSERT_TRUE(a.auth);
  EXPECT_EQ(a.auth->type, AuthType::None);
  ASSERT_TRUE(a.network);
  EXPECT_EQ(a.network->timeout_ms, 5u);
  EXPECT_EQ(ids_of(a.requests), std::vector<std::string>{"r5"});
  ASSERT_EQ(names_of(a.folders), std::vector<std::string>{"Bee"});
  EXPECT_EQ(a.folders[0].auth, bearer("{{b}}"));
  EXPECT_FALSE(a.folders[0].network);
  EXPECT_EQ(ids_of(a.folders[0].requests), std::vector<std::string>{"r1"});
  EXPECT_EQ(a.folders[0].requests[0].auth.type, AuthType::Inherit);  // a request keeps its `inherit`
  EXPECT_FALSE(a.folders[0].requests[0].collection_id);

  EXPECT_EQ(names_of(root.folders[1].folders), std::vector<std::string>{"x/y"});
  EXPECT_FALSE(root.folders[1].auth);
  EXPECT_EQ(ids_of(root.folders[1].folders[0].requests), std::vector<std::string>{"r6"});
  // "/c//d/" becomes c/d; the name table holds the path as written, so d keeps its segment.
  EXPECT_EQ(names_of(root.folders[2].folders), std::vector<std::string>{"d"});
  EXPECT_FALSE(root.folders[3].auth);

  // The native file reads back as the same tree.
  ASSERT_EQ(bundle.files.size(), 1u);
  auto read = import_native_document_text(bundle.files[0].content);
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->collections.size(), 1u);
  EXPECT_EQ(read->collections[0], c);
}

//! One collection and one environment holding every kind of secret, exported in each mode.
TEST_F(ExportBuild, SecretModesOverEveryKindOfSecret) {
  CollectionSummary s = summary("col-s", "Secrets");
  s.auth = bearer(keep_secret("col-s", "auth:collection:col-s:bearer.token", "root-token-1"));
  s.auth->bearer.prefix = "Bearer";
  s.folders = {stored_folder("f", "F")};
  s.folders[0].auth = auth_of(AuthType::Basic);
  s.folders[0].auth->basic.username = "user";
  s.folders[0].auth->basic.password = "folder-plain-2";
  s.folders[0].network = NetworkSettings{};
  s.folders[0].network->client_cert_passphrase = "folder-pfx-3";
  s.network = NetworkSettings{};
  s.network->client_cert_passphrase = "{{pfx}}";
  SavedRequestItem templated = stored_request("rt", "f");
  templated.auth = bearer("  {{token}}");
  templated.network.client_cert_passphrase = keep_secret("col-s", "reqcert:rt", "req-pfx-4");
  SavedRequestItem missing = stored_request("rm", std::nullopt);
  missing.auth = auth_of(AuthType::ApiKey);
  missing.auth.api_key.value = "$keychain:auth:req:rm:api_key.value";  // never stored
  missing.auth.oauth2.client_secret = keep_secret("col-s", "auth:req:rm:oauth2.client_secret", "req-oauth-5");
  missing.network.client_cert_passphrase = "$keychain:reqcert:gone";
  SavedRequestItem foreign = stored_request("rf", std::nullopt);
  foreign.auth = bearer("$keychain:" + env_secret_id("env-s", "API"));  // not a request's entry
  s.requests = {templated, missing, foreign};
  store(s);
  const std::vector<EnvironmentVariable> variables{
      {.id = "v1",
       .key = "API",
       .value = "env-secret-6",
       .storage_value = "",
       .is_secret = true,
       .enabled = true,
       .description = ""},
      {.id = "v2",
       .key = "EMPTY",
       .value = "",
       .storage_value = "",
       .is_secret = true,
       .enabled = true,
       .description = ""},
      {.id = "v3",
       .key = "HOST",
       .value = "h.test",
       .storage_value = "",
       .is_secret = false,
       .enabled = true,
       .description = "plain"},
  };
  ASSERT_TRUE(save_environment(storage(), kDefaultWorkspaceId, "env-s", "Stage", false, variables, "#00ff00"));

  struct Case {
    SecretMode mode;
    std::string root_token, folder_password, folder_passphrase, request_passphrase, oauth_secret;
    std::vector<std::string> variable_keys, variable_values;
    std::uint32_t plain;
    std::size_t warnings;
  };
  const Case cases[] = {
      {SecretMode::Include, "root-token-1", "folder-plain-2", "folder-pfx-3", "req-pfx-4", "req-oauth-5",
       {"API", "EMPTY", "HOST"}, {"env-secret-6", "", "h.test"}, 4, 3},
      {SecretMode::Placeholder, "", "", "", "", "", {"API", "EMPTY", "HOST"}, {"", "", "h.test"}, 0, 0},
      {SecretMode::Omit, "", "", "", "", "", {"HOST"}, {"h.test"}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    const ExportBundle bundle = build({ExportFormat::Corvanite, {"col-s"}, {"env-s"}, c.mode});
    ASSERT_EQ(bundle.collections.size(), 1u);
    const Folder& root = bundle.collections[0].root;
    EXPECT_EQ(root.auth->bearer.token, c.root_token);
    EXPECT_EQ(root.auth->bearer.prefix, "Bearer");
    EXPECT_EQ(root.network->client_cert_passphrase, "{{pfx}}");  // a template stays everywhere
    EXPECT_EQ(root.folders[0].auth->basic.username, "user");
    EXPECT_EQ(root.folders[0].auth->basic.password, c.folder_password);
    EXPECT_EQ(root.folders[0].network->client_cert_passphrase, c.folder_passphrase);
    const RequestTabState& rt = root.folders[0].requests.at(0);
    EXPECT_EQ(rt.auth.bearer.token, "  {{token}}");
    EXPECT_EQ(rt.network.client_cert_passphrase, c.request_passphrase);
    const RequestTabState& rm = root.requests.at(0);
    EXPECT_EQ(rm.auth.api_key.value, "");
    EXPECT_EQ(rm.network.client_cert_passphrase, "");
    const RequestTabState& rf = root.requests.at(1);
    EXPECT_EQ(rf.auth.bearer.token, "");
    // Under `include` the first unreadable slot stops the reading: later slots are blanked.
    EXPECT_EQ(rm.auth.oauth2.client_secret, "");
    ASSERT_EQ(bundle.environments.size(), 1u);
    const Environment& env = bundle.environments[0];
    EXPECT_EQ(env.name, "Stage");
    EXPECT_EQ(env.color, "#00ff00");
    std::vector<std::string> keys, values;
    for (const auto& v : env.variables) {
      keys.push_back(v.key);
      values.push_back(v.value);
      EXPECT_EQ(v.secret, v.key != "HOST");
    }
    EXPECT_EQ(keys, c.variable_keys);
    EXPECT_EQ(values, c.variable_values);
    EXPECT_EQ(bundle.secrets_in_plain_text, c.plain);
    ASSERT_EQ(bundle.warnings.size(), c.warnings);
    if (c.mode == SecretMode::Include) {
      EXPECT_TRUE(bundle.warnings[0].starts_with("R rm: Secret vault error: Auth field 'api_key.value'"))
          << bundle.warnings[0];
      EXPECT_TRUE(bundle.warnings[0].ends_with("Enter it again and save.")) << bundle.warnings[0];
      // A passphrase that names another entry is left out, and said so.
      EXPECT_EQ(bundle.warnings[1],
                "R rm: Secret vault error: Network field 'client_cert_passphrase' refers to a secret that belongs to "
                "another owner: '$keychain:reqcert:gone'");
      EXPECT_TRUE(bundle.warnings[2].starts_with("R rf: Secret vault error: Auth field 'bearer.token'"))
          << bundle.warnings[2];
    } else {
      // A file meant for sharing holds none of the secret values.
      for (const std::string secret :
           {"root-token-1", "folder-plain-2", "folder-pfx-3", "req-pfx-4", "req-oauth-5", "env-secret-6"}) {
        EXPECT_EQ(bundle.files.at(0).content.find(secret), std::string::npos) << secret;
      }
    }
    const auto plan = export_collections_plan(engine, {ExportFormat::Corvanite, {"col-s"}, {"env-s"}, c.mode});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->secrets_in_plain_text, c.plain);
    EXPECT_EQ(plan->warnings, bundle.warnings);
  }
}

// The network secrets of every level that the stores keep in the keychain: the
// collection's and a folder's client-certificate passphrases and a request's proxy
// password. `include` writes their values and counts them; a file read back holds them.
TEST_F(ExportBuild, IncludeWritesTheNetworkSecretsOfEveryLevelAndTheyImportBack) {
  CollectionSummary s = summary("col-n", "Network");
  s.network = NetworkSettings{};
  s.network->client_cert_passphrase = keep_secret("col-n", "netcert:collection:col-n", "collection-pfx");
  s.folders = {stored_folder("f", "F"), stored_folder("g", "G")};
  s.folders[0].network = NetworkSettings{};
  s.folders[0].network->client_cert_passphrase = keep_secret("col-n", "netcert:folder:col-n:f", "folder-pfx");
  s.folders[1].network = NetworkSettings{};
  s.folders[1].network->client_cert_passphrase = "$keychain:netcert:folder:col-n:g";  // never stored
  SavedRequestItem proxied = stored_request("r1", "f");
  ASSERT_TRUE(set_secret(collection_vault(storage().vault, "col-n"), "reqproxy:r1", "pr0xy p@ss"));
  proxied.network.proxy_mode = ProxyMode::Http;
  proxied.network.proxy_url = "http://alice:%24keychain%3Areqproxy%3Ar1@proxy.test:3128";
  SavedRequestItem gone = stored_request("r2", std::nullopt);
  gone.network.proxy_mode = ProxyMode::Http;
  gone.network.proxy_url = "http://bob:%24keychain%3Areqproxy%3Ar2@proxy.test:3128";  // never stored
  s.requests = {proxied, gone};
  store(s);

  struct Case {
    SecretMode mode;
    std::string collection_pfx, folder_pfx, proxy_url;
    std::uint32_t plain;
    std::vector<std::string> warning_starts;
  };
  const Case cases[] = {
      {SecretMode::Include, "collection-pfx", "folder-pfx", "http://alice:pr0xy%20p%40ss@proxy.test:3128", 3,
       {"R r2: Secret vault error: Network field 'proxy_url' is stored in the OS keychain but could not be "
                  "read (Not found: ",
        "Network: Secret vault error: Network field 'client_cert_passphrase' is stored in the OS keychain but could "
        "not be read (Not found: "}},
      {SecretMode::Placeholder, "", "", "http://alice:%24keychain%3Areqproxy%3Ar1@proxy.test:3128", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    const ExportBundle bundle = build({ExportFormat::Corvanite, {"col-n"}, {}, c.mode});
    ASSERT_EQ(bundle.collections.size(), 1u);
    const Folder& root = bundle.collections[0].root;
    EXPECT_EQ(root.network->client_cert_passphrase, c.collection_pfx);
    ASSERT_EQ(root.folders.size(), 2u);
    EXPECT_EQ(root.folders[0].network->client_cert_passphrase, c.folder_pfx);
    EXPECT_EQ(root.folders[1].network->client_cert_passphrase, "");
    EXPECT_EQ(root.folders[0].requests.at(0).network.proxy_url, c.proxy_url);
    EXPECT_EQ(bundle.secrets_in_plain_text, c.plain);
    const auto plan = export_collections_plan(engine, {ExportFormat::Corvanite, {"col-n"}, {}, c.mode});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->secrets_in_plain_text, c.plain);
    if (c.mode != SecretMode::Include) {
      EXPECT_TRUE(bundle.warnings.empty());
      continue;
    }
    // The warnings name what was left out; what read is not mentioned.
    ASSERT_EQ(bundle.warnings.size(), c.warning_starts.size()) << ::testing::PrintToString(bundle.warnings);
    EXPECT_TRUE(bundle.warnings[0].starts_with(c.warning_starts[0])) << bundle.warnings[0];
    EXPECT_TRUE(bundle.warnings[0].ends_with("It was left out of the export.")) << bundle.warnings[0];
    EXPECT_TRUE(bundle.warnings[1].starts_with(c.warning_starts[1])) << bundle.warnings[1];
    EXPECT_EQ(root.requests.at(0).network.proxy_url, "http://bob@proxy.test:3128");

    auto read = import_native_document_text(bundle.files.at(0).content);
    ASSERT_TRUE(read) << read.error().message;
    const Folder& back = read->collections.at(0).root;
    EXPECT_EQ(back.network->client_cert_passphrase, "collection-pfx");
    EXPECT_EQ(back.folders.at(0).network->client_cert_passphrase, "folder-pfx");
    EXPECT_EQ(back.folders.at(0).requests.at(0).network.proxy_url, c.proxy_url);
    EXPECT_EQ(url::url_password(back.folders.at(0).requests.at(0).network.proxy_url), "pr0xy p@ss");
  }
}

TEST_F(ExportBuild, NativeFileNames) {
  store(summary("col-o", "Orders"));
  store(summary("col-p", "a/b: c"));
  store(summary("col-d", " . "));
  ASSERT_TRUE(save_environment(storage(), kDefaultWorkspaceId, "env-p", "Prod", false, {}, std::nullopt));
  struct Case {
    std::vector<std::string> collections, environments;
    std::string name;
  };
  const Case cases[] = {
      {{"col-o"}, {}, "Orders.corvanite.json"},
      {{"col-p"}, {}, "a-b- c.corvanite.json"},
      {{"col-d"}, {}, "export.corvanite.json"},
      {{}, {"env-p"}, "Prod.corvanite.json"},
      {{"col-o", "col-o"}, {}, "Corvanite export.corvanite.json"},
      {{"col-o"}, {"env-p"}, "Corvanite export.corvanite.json"},
  };
  for (const auto& c : cases) {
    const auto plan =
        export_collections_plan(engine, {ExportFormat::Corvanite, c.collections, c.environments, SecretMode::Include});
    ASSERT_TRUE(plan) << plan.error().display();
    EXPECT_EQ(*plan, (ExportPlan{true, {c.name}, "json", 0, {}}));
  }
  const ExportBundle twice = build({ExportFormat::Corvanite, {"col-o", "col-o"}, {}, SecretMode::Include});
  EXPECT_EQ(twice.collections.size(), 2u);  // an id given twice is exported twice
}

TEST_F(ExportBuild, SingleFileExportWritesExactlyTheTarget) {
  CollectionSummary s = summary("col-w", "Written");
  s.folders = {stored_folder("f", "F")};
  s.requests = {stored_request("r1", std::nullopt), stored_request("r2", "f"), stored_request("r3", "f")};
  s.requests[0].auth = bearer(keep_secret("col-w", "auth:req:r1:bearer.token", "tok"));
  store(s);
  const ExportOptions shared{ExportFormat::Corvanite, {"col-w"}, {}, SecretMode::Placeholder};
  const ExportOptions own{ExportFormat::Corvanite, {"col-w"}, {}, SecretMode::Include};
  const fs::path target = dir / "new" / "folder" / "mine.json";  // its parents do not exist

  auto plan = export_collections_plan(engine, shared);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->file_names, std::vector<std::string>{"Written.corvanite.json"});
  auto written = export_collections(engine, shared, target.string());
  ASSERT_TRUE(written) << written.error().display();
  EXPECT_EQ(*written, (ExportResult{{target.generic_string()}, 1, 0, 3, {}}));
  EXPECT_EQ(files_under(dir / "new"), std::vector<std::string>{"folder/mine.json"});
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  const mode_t umask_now = ::umask(0);
  ::umask(umask_now);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~umask_now);  // nothing secret in it: the usual mode
  EXPECT_EQ(read_file_bytes(target).find("tok"), std::string::npos);

  // Replaced whole, and readable by its owner only once it holds a secret.
  ASSERT_TRUE(export_collections(engine, own, target.string()));
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(read_file_bytes(target).find("\"token\": \"tok\""), std::string::npos);
  EXPECT_EQ(files_under(dir / "new"), std::vector<std::string>{"folder/mine.json"});

  // A directory, a FIFO or a device in the way (or a link to one) is never replaced: the
  // write fails before anything is written and leaves no partial or temporary file.
  const fs::path blocked = dir / "blocked";
  fs::create_directories(blocked / "inside");
  const fs::path fifo = dir / "pipe.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path device_link = dir / "null.json";
  fs::create_symlink("/dev/null", device_link);
  struct Refusal {
    fs::path target;
    std::string what;
  };
  for (const Refusal& r : {Refusal{blocked, "a directory"}, Refusal{fifo, "a FIFO"},
                           Refusal{device_link, "a character device"}}) {
    SCOPED_TRACE(r.target.string());
    auto refused = export_collections(engine, own, r.target.string());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CoreErrorKind::StorageError);
    EXPECT_EQ(refused.error().message,
              "Cannot write '" + r.target.string() + "': it is " + r.what + ", which an export never replaces");
  }
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_symlink(device_link));
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
  }
  // In a folder export, one file's target in the way stops the export before the first write.
  const fs::path folder = dir / "folder-export";
  fs::create_directories(folder / "second.json");
  auto stopped = write_export_files({{"first.json", "1"}, {"second.json", "2"}}, folder.string(), false);
  ASSERT_FALSE(stopped);
  EXPECT_FALSE(fs::exists(folder / "first.json"));
}

TEST_F(ExportBuild, FolderExportWritesEveryFileBelowTheTarget) {
  const fs::path target = dir / "export";
  fs::create_directories(target / "API");
  ::corvanite::testing::TempDir scratch;
  {
    std::ofstream(target / "other.txt") << "keep";
    std::ofstream(target / "API" / "bruno.json") << "old";
  }
  const std::vector<ExportFile> files{
      {"API/bruno.json", "{}"}, {"API/environments/Dev.bru", "vars {\n}\n"}, {"top.json", "[]"}};
  auto written = write_export_files(files, target.string(), false);
  ASSERT_TRUE(written) << written.error().display();
  EXPECT_EQ(*written, (std::vector<std::string>{(target / "API/bruno.json").generic_string(),
                                                (target / "API/environments/Dev.bru").generic_string(),
                                                (target / "top.json").generic_string()}));
  EXPECT_EQ(files_under(target),
            (std::vector<std::string>{"API/bruno.json", "API/environments/Dev.bru", "other.txt", "top.json"}));
  EXPECT_EQ(read_file_bytes(target / "API" / "bruno.json"), "{}");
  EXPECT_EQ(read_file_bytes(target / "other.txt"), "keep");

  struct Case {
    std::vector<ExportFile> files;
    std::string message;
  };
  const Case refusals[] = {
      {{{"fine.json", "1"}, {"../escape.json", "2"}}, "Invalid folder path '../escape.json'"},
      {{{"fine.json", "1"}, {"C:/x.json", "2"}}, "Invalid folder path 'C:/x.json'"},
      {{{"fine.json", "1"}, {"", "2"}}, "Folder path cannot be empty"},
  };
  for (const auto& c : refusals) {
    auto refused = write_export_files(c.files, scratch.path().string(), false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_EQ(refused.error().message, c.message);
    EXPECT_TRUE(fs::is_empty(scratch.path()));  // no name was refused after a file was written
  }

  // A folder that cannot be made: a file stands where it should go.
  auto blocked = write_export_files({{"top.json/inner.json", "x"}}, target.string(), false);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind, CoreErrorKind::StorageError);
  EXPECT_TRUE(blocked.error().message.starts_with("Cannot create '" + (target / "top.json").string() + "': "))
      << blocked.error().message;
}

}  // namespace
}  // namespace corvanite::transfer
