// Against the desktop's Secret Service (scripts/with-keyring): a stored collection with
// folders listed child first, a blank folder name, `inherit` and `none` auth, a request
// whose folder path matches no folder and secrets in the keyring exports natively to the
// golden file, which jq lays out the same way and which imports back to the same
// collection; a keyring entry removed by hand becomes a warning and an empty token.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/platform/secret_service_store.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/environments.h"
#include "core/storage/secret_vault.h"
#include "core/transfer/export/export_build.h"
#include "core/transfer/export/export_run.h"
#include "core/transfer/import_commit.h"
#include "core/transfer/native_import.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/keychain_entries.h"
#include "tests/support/test_keyring.h"

namespace corvanite::transfer {
namespace {

namespace fs = std::filesystem;
using ::corvanite::testing::read_file_bytes;

// The test compares this file as it stands, without passing it through without_time, so its
// exported_at value must already read "<time>".
const fs::path kGolden = fs::path(CORVANITE_SOURCE_DIR) / "tests/core/transfer/data/export_golden.corvanite.json";

//! The text with the value of "exported_at" replaced by "<time>".
std::string without_time(std::string text) {
  const std::string key = "\"exported_at\": \"";
  // Only the first match is replaced, and the key includes the single space after the colon. Text
  // laid out differently comes back unchanged, and the comparison with the golden file then fails
  // on the time.
  const std::size_t start = text.find(key);
  if (start == std::string::npos) return text;
  const std::size_t value = start + key.size();
  // The length runs from the first character of the value to its closing quote, so both quotes
  // stay in the text.
  return text.replace(value, text.find('"', value) - value, "<time>");
}

// Works in place and goes down into the child folders, since an id left at any depth would make
// two otherwise equal documents differ.
void clear_request_ids(Folder& folder) {
  for (auto& request : folder.requests) request.id.clear();
  for (auto& child : folder.folders) clear_request_ids(child);
}

//! The document as read, with what an import renews (request ids, clashing names) set aside.
ParsedImport comparable(const std::string& text) {
  auto read = import_native_document_text(text);
  // A failed read is recorded here and an empty result returned, so the caller's comparison still
  // runs, but the test has already failed even if both sides come out empty.
  EXPECT_TRUE(read) << read.error().message;
  if (!read) return {};
  for (auto& collection : read->collections) {
    collection.name.clear();
    clear_request_ids(collection.root);
  }
  for (auto& environment : read->environments) environment.name.clear();
  // The result is a member of a local object, so without the move it would be copied.
  return std::move(*read);
}

// Gives each test an engine on a temporary data folder but with the real keyring behind it. Tests
// call store_golden first, then export. Secrets outlive the data folder, so their ids are gathered
// in secret_ids_ and TearDown deletes them.
class ExportKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    CORVANITE_REQUIRE_TEST_KEYRING(*keyring_);
    auto started = new_core_engine(
        {.data_dir = dir_.path(), .credential_store = keyring_, .runtime = {}, .debug_server_port = 0});
    ASSERT_TRUE(started) << started.error().message;
    engine_ = std::make_unique<CoreEngine>(std::move(*started));
  }

  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp stopped early, and engine_ is then still null.
    if (!engine_) return;
    for (const auto& id : secret_ids_) delete_secret(collection_vault(engine_->storage.vault, collection_id_), id);
    // Secret variables are handed to save_environment and have no id in secret_ids_, so they are
    // cleaned up by removing their environment. A listing that fails counts as an empty one.
    for (const auto& e : list_environments(engine_->storage).value_or(std::vector<EnvironmentDetail>{})) {
      (void)remove_environment(engine_->storage, e.id);
    }
  }

  //! Stored as the golden collection's entry.
  std::string keep_secret(const std::string& id, const std::string& value) {
    // The id is noted before the write, so TearDown also tries to delete an entry whose write
    // reported an error.
    secret_ids_.push_back(id);
    auto reference = set_secret(collection_vault(engine_->storage.vault, collection_id_), id, value);
    EXPECT_TRUE(reference) << reference.error().message;
    // What goes back is the reference from set_secret, not the secret itself. The auth fields
    // built in store_golden hold that reference, and the export has to turn it back into the
    // value.
    return reference.value_or("");
  }

  //! The stored collection of the golden file (and its environment); returns the options.
  ExportOptions store_golden(SecretMode mode) {
    const std::string id = collection_id_;
    CollectionSummary s;
    s.id = id;
    s.workspace_id = std::string(kDefaultWorkspaceId);
    s.name = "Golden";
    s.auth = AuthConfig{};
    s.auth->type = AuthType::Bearer;
    // With process id 123 the secret id reads "auth:collection:col-golden-123:bearer.token". The
    // test that removes an entry by hand rebuilds this same string, so the two must change
    // together.
    s.auth->bearer.token = keep_secret("auth:collection:" + id + ":bearer.token", "golden-root-token");
    // Path "a/b" comes before its parent "a" in the list, so an exporter that expects parents
    // first would misplace this folder.
    CollectionFolder bee{"f1", "Bee", "a/b", std::nullopt, AuthConfig{}};
    bee.auth->type = AuthType::Basic;
    bee.auth->basic.username = "admin";
    // The secret id of a folder is made from its relative path "a/b", not from its id "f1".
    bee.auth->basic.password = keep_secret("auth:folder:" + id + ":a/b:basic.password", "golden-folder-password");
    CollectionFolder ay{"f2", "Ay", "a", NetworkSettings{}, AuthConfig{}};
    ay.auth->type = AuthType::None;
    ay.network->timeout_ms = 5000;
    // Its name is only a space, and no folder "blank" is listed above "blank/inner".
    CollectionFolder blank{"f3", " ", "blank/inner", std::nullopt, std::nullopt};
    // An auth block that is present but left at its defaults, unlike the blank folder above, which
    // has none.
    CollectionFolder inherited{"f4", "Inherited", "inh", std::nullopt, AuthConfig{}};
    s.folders = {bee, ay, blank, inherited};

    SavedRequestItem get;
    get.id = "req-golden-get";
    get.folder_path = "a/b";
    get.name = "Get user";
    get.url = "{{base}}/users/1";
    get.auth.type = AuthType::Bearer;
    get.auth.bearer.token = keep_secret("auth:req:req-golden-get:bearer.token", "golden-request-token");
    SavedRequestItem post;
    post.id = "req-golden-post";
    // None of the four folder paths above equals "nowhere".
    post.folder_path = "nowhere";
    // The quotes and the two-byte letter put JSON escaping and UTF-8 output to the test, as do the
    // tab and line breaks in the body below.
    post.name = "Post \"order\" \xC3\xA9";
    post.method = HttpMethod::Post;
    post.url = "https://api.test/orders";
    post.headers = {{"h1", "Content-Type", "application/json", "", true}};
    post.body_mode = BodyMode::Raw;
    post.body = "{\n  \"tab\": \"\t\"\n}";
    post.auth.type = AuthType::None;
    post.network_inherit = false;
    post.network.client_cert_path = "/certs/client.p12";
    // The passphrase is stored under "reqcert:" and the request id, without the "auth:" prefix of
    // the other secrets.
    post.network.client_cert_passphrase = keep_secret("reqcert:req-golden-post", "golden-pfx");
    SavedRequestItem inner;
    inner.id = "req-golden-inner";
    inner.folder_path = "inh";
    inner.name = "Inherits";
    inner.url = "https://api.test/inh";
    s.requests = {get, post, inner};
    // The summary goes straight into the collection cache, after the keep_secret calls have filled
    // its fields with references.
    update_collection_cache(*engine_->collections, s);

    const std::vector<EnvironmentVariable> variables{
        {.id = "v1",
         .key = "API_KEY",
         .value = "golden-env-secret",
         .storage_value = "",
         .is_secret = true,
         .enabled = true,
         .description = ""},
        {.id = "v2",
         .key = "base",
         .value = "https://api.test",
         .storage_value = "",
         .is_secret = false,
         .enabled = true,
         .description = "where"},
    };
    auto saved = save_environment(engine_->storage, kDefaultWorkspaceId, environment_id_, "Golden env", false,
                                  variables, "#336699");
    EXPECT_TRUE(saved) << saved.error().message;
    return {ExportFormat::Corvanite, {id}, {environment_id_}, mode};
  }

  // Members are destroyed in reverse order, so the engine goes before the temporary folder it
  // works in.
  std::shared_ptr<SecretServiceStore> keyring_ = std::make_shared<SecretServiceStore>();
  ::corvanite::testing::TempDir dir_;
  std::unique_ptr<CoreEngine> engine_;
  std::vector<std::string> secret_ids_;
  // The process id keeps test processes that share one desktop keyring from overwriting each
  // other's entries.
  const std::string collection_id_ = "col-golden-" + std::to_string(::getpid());
  const std::string environment_id_ = "env-golden-" + std::to_string(::getpid());
};

TEST_F(ExportKeyring, NativeExportMatchesTheGoldenFileAndImportsBack) {
  const ExportOptions options = store_golden(SecretMode::Include);
  const fs::path target = dir_ / "golden.json";
  auto written = export_collections(*engine_, options, target.string());
  ASSERT_TRUE(written) << written.error().display();
  // The counts fit what store_golden set up: one collection, one environment and three requests.
  EXPECT_EQ(*written, (ExportResult{{target.generic_string()}, 1, 1, 3, {}}));
  const std::string text = read_file_bytes(target);
  const std::string expected = read_file_bytes(kGolden);
  EXPECT_EQ(without_time(text), expected) << "written: " << target;
  // On a mismatch the text is also written to the system's temporary folder, with the time already
  // masked, so it can be compared with the golden file after the run.
  if (without_time(text) != expected) {
    std::ofstream(fs::temp_directory_path() / "export_golden.actual.json", std::ios::binary) << without_time(text);
  }
  // jq ends its output with a line break and the export does not, hence the added one.
  EXPECT_EQ(::corvanite::testing::shell_output("jq --indent 2 . " + ::corvanite::testing::shell_quote(target.string())),
            text + "\n");

  // Through the import pipeline into a new collection, then out again: the same document.
  const auto imported = commit_import(*engine_, {{target.string()}, {0}, {0}, CollectionFormat::Yaml, false});
  ASSERT_TRUE(imported) << imported.error().message;
  ASSERT_EQ(imported->collection_ids.size(), 1u);
  const auto environments = list_environments(engine_->storage).value();
  std::string imported_environment;
  for (const auto& e : environments) {
    // The exported environment is still in the engine beside its imported copy, so the copy is
    // found as the one whose id differs.
    if (e.id != environment_id_) imported_environment = e.id;
  }
  auto again = build_export_files(
      *engine_, {ExportFormat::Corvanite, imported->collection_ids, {imported_environment}, SecretMode::Include});
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(again->warnings, std::vector<std::string>{});
  // Both texts pass through comparable, because the import gave the requests new ids and may have
  // renamed what clashed with the stored originals.
  EXPECT_EQ(comparable(again->files.at(0).content), comparable(text));
  const auto summary = find_collection(*engine_->collections, imported->collection_ids[0]);
  ASSERT_TRUE(summary);
  // The import stored its secrets under new ids, rebuilt here from the new collection, its folder
  // paths and its request ids. They are added for each folder and request, whether or not it has
  // such a secret.
  for (const auto& f : summary->folders)
    secret_ids_.push_back("auth:folder:" + summary->id + ":" + f.relative_path + ":basic.password");
  for (const auto& r : summary->requests) {
    secret_ids_.push_back("auth:req:" + r.id + ":bearer.token");
    secret_ids_.push_back("reqcert:" + r.id);
  }
  secret_ids_.push_back("auth:collection:" + summary->id + ":bearer.token");

  // Shared: the file holds none of the secrets.
  auto shared = build_export_files(*engine_, {ExportFormat::Corvanite, options.collection_ids, options.environment_ids,
                                              SecretMode::Placeholder});
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->secrets_in_plain_text, 0u);
  for (const std::string secret :
       {"golden-root-token", "golden-folder-password", "golden-request-token", "golden-pfx", "golden-env-secret"}) {
    // Finding the secret in the full export first shows that the search text is right, so its
    // absence from the shared file means something.
    EXPECT_NE(text.find(secret), std::string::npos) << secret;
    EXPECT_EQ(shared->files.at(0).content.find(secret), std::string::npos) << secret;
  }
}

TEST_F(ExportKeyring, EntryRemovedByHandBecomesAWarningAndAnEmptyToken) {
  const ExportOptions options = store_golden(SecretMode::Include);
  const std::string account = "auth:collection:" + collection_id_ + ":bearer.token";
  // The outcome of the shell command is not checked here; a removal that did not work shows up
  // below as a missing warning.
  if (::corvanite::testing::secret_tool_installed()) {
    ::corvanite::testing::shell_output("secret-tool clear service Corvanite.SecretVault account '" + account + "'");
  } else {
    ASSERT_TRUE(::corvanite::testing::remove_every_entry(*keyring_, account));
  }
  // A new run of the program: nothing remembered from the writes above.
  engine_->storage.vault.cache = std::make_shared<SecretVault::Cache>();

  auto bundle = build_export_files(*engine_, options);
  ASSERT_TRUE(bundle) << bundle.error().display();
  ASSERT_EQ(bundle->warnings.size(), 1u);
  // Only the start of the message is fixed: the collection name, the kind of error and the field.
  EXPECT_TRUE(bundle->warnings[0].starts_with("Golden: Secret vault error: Auth field 'bearer.token'"))
      << bundle->warnings[0];
  EXPECT_EQ(bundle->collections.at(0).root.auth->bearer.token, "");
  // The other secrets were read: the folder password, the request token and passphrase, the variable.
  EXPECT_EQ(bundle->secrets_in_plain_text, 4u);
  // The plan has to announce the same warnings and the same count as the export itself.
  const auto plan = export_collections_plan(*engine_, options);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->warnings, bundle->warnings);
  EXPECT_EQ(plan->secrets_in_plain_text, 4u);
}

}  // namespace
}  // namespace corvanite::transfer
