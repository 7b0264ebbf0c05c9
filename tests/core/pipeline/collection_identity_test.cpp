// Collections kept in git, tried as their users do: two collections in one repository, each
// with a request whose token is in the keychain ("Login"), one without a secret ("Health"),
// a folder whose manifest holds a password, and a `$chain` to each ("Use Login", "Use
// Health"), against a loopback server that answers every request with its own target and
// the Authorization it carried. Each row does what a user does (a backup copy in the shell,
// a copy from one collection into the other, a branch, a second data folder on the same
// keychain, ...), then states which file keeps which id, compares the bytes of every file
// the row did not write before and after a reload and a restart, sends each `$chain` and
// reads each secret back.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/commands/auth_secret_reveal.h"
#include "core/chaining/recorded_responses.h"
#include "core/commands/chain_source_preview.h"
#include "core/engine.h"
#include "core/pipeline/chain_run.h"
#include "core/platform/data_folder_id.h"
#include "core/platform/memory_credential_store.h"
#include "core/platform/secret_service_store.h"
#include "core/runtime/runtime.h"
#include "core/storage/collections_fs/collection_edits.h"
#include "core/storage/collections_fs/collection_identity.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/collection_sync.h"
#include "core/storage/collections_fs/folder_edits.h"
#include "core/storage/collections_fs/request_edits.h"
#include "core/storage/global_network_settings.h"
#include "core/storage/proxy_password.h"
#include "core/storage/secret_vault.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/core/storage/database_holder.h"
#include "tests/support/git_collections.h"
#include "tests/support/last_version_database.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keyring.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::read_file_bytes;
using testing::write_file;
using Files = std::map<std::string, std::string>;

//! Which file a collection lists under which id (the file relative to the repository).
struct Listed {
  std::string collection;
  std::string file;
  std::string id;
};

//! A request sent from a collection and what the server saw of it ("<path> <auth>"), or
//! "refused: <the start of the error>".
struct Sent {
  std::string collection;
  std::string request;
  std::string seen;
};

class CollectionIdentity;

struct Row {
  std::string name;
  std::function<void(CollectionIdentity&)> act;
  //! Files the row itself wrote or moved (relative to the repository): left out of the
  //! byte comparison.
  std::vector<std::string> touched;
  std::vector<Listed> listed;
  //! Requests listed nowhere now (collection, id).
  std::vector<std::pair<std::string, std::string>> unlisted;
  std::vector<Sent> sends;
  //! More of what the row states, after the act, the reload and the restart alike.
  std::function<void(CollectionIdentity&)> check = {};
};

class CollectionIdentity : public testing::GitCollections, public ::testing::WithParamInterface<Row> {
 public:
  using GitCollections::git;
  //! "git -C <the repository> <args>".
  std::string git(const std::string& args) const { return git(repo(), args); }
  //! A restart as the first after an upgrade from the last version (whose database this
  //! data folder's becomes first).
  void upgrade() {
    close();
    testing::make_database_of_last_version(opened_on / "corvanite.db");
    open(opened_on);
  }

  //! Saves the listed request `request_id` of `collection_id` again with a new token (the
  //! user's Replace).
  void replace_token(const std::string& collection_id, const std::string& request_id, const std::string& token) {
    const CollectionSummary in = collection(collection_id);
    const SavedRequestItem* saved = request(in, request_id);
    ASSERT_NE(saved, nullptr) << collection_id << " " << request_id;
    RequestTabState tab = saved_request_to_tab(*saved);
    tab.auth.type = AuthType::Bearer;
    tab.auth.bearer.token = token;
    auto replaced = save_request_in_collection(engine->storage, *engine->collections, collection_id,
                                               std::string_view(request_id), tab, saved->folder_path);
    ASSERT_TRUE(replaced) << replaced.error().message;
  }

  //! A request file `file` (relative to the repository) with the id and a bearer token
  //! that names the keychain entry `entry`.
  void write_request_naming(const std::string& file, const std::string& id, const std::string& entry) {
    write_file(repo() / file, fmt::format("id: {}\nname: {}\nurl: '{}'\nauth:\n  type: bearer\n  bearer:\n    token: "
                                          "'$keychain:{}'\n",
                                          id, id, url("/" + fs::path(file).replace_extension().generic_string()), entry));
  }

  //! The global proxy URL as the hop would dial it, its password read from the keychain.
  std::string global_proxy_url() {
    auto settings = load_global_network_settings(engine->storage);
    if (!settings) return "error: " + settings.error().message;
    auto resolved = resolve_proxy_password(engine->storage.vault, settings->proxy_url);
    return resolved ? *resolved : "error: " + resolved.error().message;
  }

  //! What the reveal button shows for the reference (in the tab of the listed request
  //! `request_id` of `collection_id`, when given), or "refused: <kind>".
  std::string reveal(const std::string& reference, const std::string& collection_id = {},
                     const std::string& request_id = {}) {
    std::optional<RequestTabState> tab;
    if (!collection_id.empty()) {
      const CollectionSummary in = collection(collection_id);
      const SavedRequestItem* saved = request(in, request_id);
      if (!saved) return "not listed";
      tab = saved_request_to_tab(*saved);
    }
    auto shown = pipeline::reveal_tab_auth_secret(*engine, reference, tab);
    return shown ? *shown : "refused: " + std::string(kind_name(shown.error().kind));
  }

  //! Every file of the repository (but git's own) and its bytes.
  Files files() const {
    Files out;
    for (auto it = fs::recursive_directory_iterator(repo()); it != fs::recursive_directory_iterator(); ++it) {
      const std::string relative = it->path().lexically_relative(repo()).generic_string();
      if (relative == ".git" || relative.starts_with(".git/")) {
        if (it->is_directory()) it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file()) out[relative] = read_file_bytes(it->path());
    }
    return out;
  }

  static Files without(Files files, const std::vector<std::string>& touched) {
    for (const auto& file : touched) files.erase(file);
    return files;
  }

  //! What the row states, once the act is done: ids, bytes, sends.
  void check_row(const Row& row, const Files& before, const std::string& when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(without(files(), row.touched), without(before, row.touched));
    for (const Listed& listed : row.listed) {
      const CollectionSummary in = collection(listed.collection);
      const SavedRequestItem* found = request(in, listed.id);
      ASSERT_NE(found, nullptr) << listed.collection << " lists no " << listed.id;
      EXPECT_EQ(found->file_path, (repo() / listed.file).generic_string()) << listed.id;
    }
    for (const auto& [collection_id, request_id] : row.unlisted) {
      EXPECT_EQ(request(collection(collection_id), request_id), nullptr) << collection_id << " " << request_id;
    }
    for (const Sent& sent : row.sends) expect_sent(sent.collection, sent.request, sent.seen);
    if (row.check) row.check(*this);
  }

  //! The row's act, a reload and a restart, each followed by what the row states.
  void run_row(const Row& row);

  //! A copy of the repository file `from` at `to`, as a backup made in the shell, its URL's
  //! path `/a/login` turned into `target` so that what is sent tells the copy from the original.
  void backup(const std::string& from, const std::string& to, const std::string& target) {
    std::string text = read_file_bytes(repo() / from);
    const std::size_t at = text.find("/a/login");
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, std::string_view("/a/login").size(), target);
    write_file(repo() / to, text);
  }

  //! Which id the collection lists for each of its files (by path below `folder`).
  std::map<std::string, std::string> ids_by_file(const std::string& collection_id, const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& r : collection(collection_id).requests) {
      out[fs::path(r.file_path).lexically_relative(folder).generic_string()] = r.id;
    }
    return out;
  }

  //! What the command wrote on its standard output.
  static std::string output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    return out;
  }

  int fresh_data_folders = 0;
};

// What every row sends unless it says otherwise: each collection's own chains and secrets.
const std::vector<Sent> kOwnAnswers = {
    {"col-a", "req-use-login", "/a/use-login?v=/a/login "},
    {"col-a", "req-use-health", "/a/use-health?v=/a/health "},
    {"col-a", "req-login", "/a/login Bearer tok-a"},
    {"col-a", "req-svc-call", "/a/svc Basic c3ZjOnB3LWE="},
    {"col-b", "req-use-login-2", "/b/use-login?v=/b/login "},
    {"col-b", "req-use-health-2", "/b/use-health?v=/b/health "},
    {"col-b", "req-login-2", "/b/login Bearer tok-b"},
};

std::vector<Sent> own_answers_and(std::vector<Sent> more) {
  std::vector<Sent> out = kOwnAnswers;
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

const std::string kOtherOwners = "refused: Auth field 'bearer.token' refers to a secret that belongs to another owner";
//! A chain whose request is now another collection's: refused until the user allows it.
const std::string kOutside = "refused: Chained value from another collection: ";

//! Whether `collection_id` lists its request `request_id` marked as chaining `chained_id` of
//! `other_collection`, outside the collection.
bool marked_outside(CollectionIdentity& t, const std::string& collection_id, const std::string& request_id,
                    const std::string& chained_id, const std::string& other_collection);

//! Two backups of Login made in the shell (one bearing its saved name, below another
//! folder), seen by a read, then Login renamed by git.
void rename_the_keeper_beside_backups(CollectionIdentity& t) {
  t.backup("a/login.yaml", "a/login-bak.yaml", "/a/login-bak");
  t.backup("a/login.yaml", "a/backup/login.yaml", "/a/backup-login");
  reload_collection_cache(*t.engine->collections);
  CollectionIdentity::run(t.git("mv a/login.yaml a/z-login.yaml"));
}

// The backups of rename_the_keeper_beside_backups send nothing of Login's.
const std::vector<Sent> kBackupsSendNothingOfIt = own_answers_and(
    {{"col-a", "req-login-copy-login-bak", kOtherOwners}, {"col-a", "req-login-copy-backup-login", kOtherOwners}});

const Row kRows[] = {
    {"ABackupCopyLeavesTheOriginalItsIdAndItsSecret",
     [](CollectionIdentity& t) { fs::copy_file(t.repo() / "a/login.yaml", t.repo() / "a/login-old.yaml"); },
     {"a/login-old.yaml"},
     {{"col-a", "a/login.yaml", "req-login"}, {"col-a", "a/login-old.yaml", "req-login-copy-login-old"}},
     {},
     own_answers_and({{"col-a", "req-login-copy-login-old", kOtherOwners}}),
     [](CollectionIdentity& t) {
       const CollectionSummary a = t.collection("col-a");
       ASSERT_EQ(a.marked_files.size(), 2u);
       EXPECT_EQ(a.marked_files[0].kind, kFileMarkIdCopy);
       EXPECT_EQ(a.marked_files[0].message,
                 "Its id 'req-login' is kept by 'login.yaml'; it is listed as 'req-login-copy-login-old' and takes "
                 "that id of its own when it is saved");
       EXPECT_EQ(a.marked_files[1].kind, kFileMarkOtherOwnerSecret);
       EXPECT_EQ(a.marked_files[1].fields, std::vector<std::string>{"auth.bearer.token"});
     }},
    {"TheOriginalMovedAwayFromItsBackupCopyKeepsItsIdAndItsSecret",
     [](CollectionIdentity& t) {
       fs::copy_file(t.repo() / "a/login.yaml", t.repo() / "a/login-backup.yaml");
       reload_collection_cache(*t.engine->collections);
       auto moved = move_request(t.engine->storage, *t.engine->collections, "col-a", "req-login", "col-a", "svc");
       ASSERT_TRUE(moved) << moved.error().message;
     },
     {"a/login.yaml", "a/login-backup.yaml", "a/svc/login.yaml"},
     {{"col-a", "a/svc/login.yaml", "req-login"}, {"col-a", "a/login-backup.yaml", "req-login-copy-login-backup"}},
     {},
     own_answers_and({{"col-a", "req-login-copy-login-backup", kOtherOwners}})},
    {"ATabOfACollectionThatDoesNotHoldItsIdKeepsNoAnswerForAnother",
     [](CollectionIdentity& t) {
       // A tab of col-b (its request deleted there, say) whose id col-a's request holds.
       const CollectionSummary a = t.collection("col-a");
       const SavedRequestItem* login = t.request(a, "req-login");
       ASSERT_NE(login, nullptr);
       RequestTabState stray = saved_request_to_tab(*login);
       stray.collection_id = "col-b";
       stray.auth = AuthConfig{};
       stray.auth.type = AuthType::None;
       const std::size_t path = stray.url.find("/a/login");
       ASSERT_NE(path, std::string::npos);
       stray.url.replace(path, std::string_view("/a/login").size(), "/b/stray");
       auto sent = testing::run_sync(*t.engine->runtime,
                                     run_chained_request(*t.engine, default_exec_scope(), std::move(stray), {}));
       ASSERT_TRUE(sent) << sent.error().message;
       // Its answer is no latest response of col-a's request, nor of any.
       for (const std::string collection_id : {"col-a", "col-b"}) {
         auto latest = load_chain_response(t.engine->storage, collection_id, "req-login", false);
         ASSERT_TRUE(latest) << latest.error().message;
         if (*latest) {
           EXPECT_EQ((*latest)->body.find("/b/stray"), std::string::npos) << collection_id;
         }
       }
     },
     {},
     {{"col-a", "a/login.yaml", "req-login"}},
     {},
     // col-a's chain still reads col-a's own answer.
     kOwnAnswers},
    {"ARequestMovedIntoAnotherCollectionSendsItsSecretThere",
     [](CollectionIdentity& t) {
       auto moved =
           move_request(t.engine->storage, *t.engine->collections, "col-a", "req-login", "col-b", std::nullopt);
       ASSERT_TRUE(moved) << moved.error().message;
     },
     {"a/login.yaml", "b/login-2.yaml"},
     {{"col-b", "b/login-2.yaml", "req-login"}},
     {{"col-a", "req-login"}},
     // Use Login's chain now names B's request: marked, and refused until the user allows it.
     {{"col-a", "req-use-login", kOutside},
      {"col-a", "req-use-health", "/a/use-health?v=/a/health "},
      {"col-b", "req-login", "/a/login Bearer tok-a"},
      {"col-a", "req-svc-call", "/a/svc Basic c3ZjOnB3LWE="},
      {"col-b", "req-login-2", "/b/login Bearer tok-b"}},
     [](CollectionIdentity& t) { EXPECT_TRUE(marked_outside(t, "col-a", "req-use-login", "req-login", "col-b")); }},
    {"ACopyAcrossCollectionsEitherWayIsListedAndNeverSendsTheOthersSecret",
     [](CollectionIdentity& t) {
       fs::copy_file(t.repo() / "a/login.yaml", t.repo() / "b/login-from-a.yaml");
       fs::copy_file(t.repo() / "b/health.yaml", t.repo() / "a/health-from-b.yaml");
     },
     {"a/health-from-b.yaml", "b/login-from-a.yaml"},
     {{"col-b", "b/login-from-a.yaml", "req-login"}, {"col-a", "a/health-from-b.yaml", "req-health-2"},
      {"col-a", "a/login.yaml", "req-login"}, {"col-b", "b/health.yaml", "req-health-2"}},
     {},
     own_answers_and({{"col-b", "req-login", kOtherOwners}, {"col-a", "req-health-2", "/b/health "}}),
     [](CollectionIdentity& t) {
       // Deleting the copy leaves the original's token in place; the original still sends it.
       if (!t.request(t.collection("col-b"), "req-login")) return;
       ASSERT_TRUE(delete_request(t.engine->storage, *t.engine->collections, "col-b", "req-login"));
       EXPECT_EQ(t.send("col-a", "req-login"), "/a/login Bearer tok-a");
       fs::copy_file(t.repo() / "a/login.yaml", t.repo() / "b/login-from-a.yaml");
       reload_collection_cache(*t.engine->collections);
     }},
    {"ACollectionMadeInAnotherDataFolderWithTheSameNamesOpensAsItIs",
     [](CollectionIdentity& t) {
       t.open(t.dir / "other-data");
       t.make_collection("C", t.repo() / "c", "tok-c");
       t.open(t.data());
       ASSERT_TRUE(create_collection_in_workspace(t.engine->storage, *t.engine->collections, t.engine->data_dir, "C",
                                                  (t.repo() / "c").string(), CollectionFormat::Yaml));
     },
     {"c/collection.yaml", "c/login.yaml", "c/health.yaml", "c/svc/folder.yaml", "c/svc/svc-call.yaml",
      "c/use-login.yaml", "c/use-health.yaml"},
     {{"col-c", "c/login.yaml", "req-login"}, {"col-c", "c/health.yaml", "req-health"},
      {"col-a", "a/login.yaml", "req-login"}},
     {},
     // Its own chain sends its own answer; its token (the other data folder's) is not read here.
     own_answers_and({{"col-c", "req-use-health", "/c/use-health?v=/c/health "},
                      {"col-c", "req-login", kOtherOwners},
                      {"col-c", "req-use-login", "refused: Dependency 'Login' failed"}}),
     [](CollectionIdentity& t) {
       // On its own data folder it still sends its own token.
       const fs::path back = t.opened_on;
       t.open(t.dir / "other-data");
       EXPECT_EQ(t.send("col-c", "req-login"), "/c/login Bearer tok-c");
       t.open(back);
     }},
    {"ABranchThatMovesAFileAcrossCollectionsRewritesNothing",
     [](CollectionIdentity& t) {
       CollectionIdentity::run(t.git("checkout -q -b move"));
       CollectionIdentity::run(t.git("mv a/health.yaml b/health-from-a.yaml"));
       CollectionIdentity::run(t.git("commit -q -m move"));
     },
     {"a/health.yaml", "b/health-from-a.yaml"},
     {{"col-b", "b/health-from-a.yaml", "req-health"}, {"col-b", "b/health.yaml", "req-health-2"}},
     {{"col-a", "req-health"}},
     {{"col-a", "req-use-login", "/a/use-login?v=/a/login "},
      // The id is no longer A's own: it names the one other collection holding it, whose
      // answer A does not read until the user allows it.
      {"col-a", "req-use-health", kOutside},
      {"col-b", "req-use-health-2", "/b/use-health?v=/b/health "},
      {"col-b", "req-login-2", "/b/login Bearer tok-b"}},
     [](CollectionIdentity& t) {
       // Back on the first branch, everything is where it was.
       CollectionIdentity::run(t.git("checkout -q main"));
       reload_collection_cache(*t.engine->collections);
       EXPECT_NE(t.request(t.collection("col-a"), "req-health"), nullptr);
       EXPECT_EQ(t.send("col-a", "req-use-health"), "/a/use-health?v=/a/health ");
       CollectionIdentity::run(t.git("checkout -q move"));
       reload_collection_cache(*t.engine->collections);
     }},
    {"ACollectionTakenOffTheListKeepsItsSecretWhenANamesakeIsSavedElsewhere",
     [](CollectionIdentity& t) {
       ASSERT_TRUE(remove_collection(t.engine->storage, *t.engine->collections, "col-a"));
       EXPECT_EQ(t.save("col-b", "Login", t.url("/b/login-namesake"), "tok-namesake"), "req-login");
       ASSERT_TRUE(create_collection_in_workspace(t.engine->storage, *t.engine->collections, t.engine->data_dir, "A",
                                                  (t.repo() / "a").string(), CollectionFormat::Yaml));
     },
     {"b/login-2.yaml"},
     {{"col-a", "a/login.yaml", "req-login"}, {"col-b", "b/login-2.yaml", "req-login"}},
     {},
     own_answers_and({{"col-b", "req-login", "/b/login-namesake Bearer tok-namesake"}}),
     [](CollectionIdentity& t) {
       // Each collection's entry under the one id: the file keeps the plain reference.
       const std::string reference = t.request(t.collection("col-b"), "req-login")->auth.bearer.token;
       EXPECT_EQ(reference, "$keychain:auth:req:req-login:bearer.token");
     }},
    {"TwoDataFoldersOnOneKeychainNeitherOverwriteNorDeleteTheOthersSecrets",
     [](CollectionIdentity& t) {
       t.open(t.dir / "other-data");
       t.run("mkdir -p " + (t.dir / "other-repo").string());
       auto made = create_collection_in_workspace(t.engine->storage, *t.engine->collections, t.engine->data_dir, "A",
                                                  (t.dir / "other-repo" / "a").string(), CollectionFormat::Yaml);
       ASSERT_TRUE(made) << made.error().message;
       EXPECT_EQ(t.save(made->id, "Login", t.url("/other/login"), "tok-other"), "req-login");
       EXPECT_EQ(t.send(made->id, "req-login"), "/other/login Bearer tok-other");
       ASSERT_TRUE(delete_request(t.engine->storage, *t.engine->collections, made->id, "req-login"));
       t.open(t.data());
     },
     {},
     {{"col-a", "a/login.yaml", "req-login"}},
     {},
     kOwnAnswers},
    {"AFolderRenamedOutsideKeepsItsRequestsListedAndItsFolderSecret",
     [](CollectionIdentity& t) { CollectionIdentity::run(t.git("mv a/svc a/svc-renamed")); },
     {"a/svc/folder.yaml", "a/svc/svc-call.yaml", "a/svc-renamed/folder.yaml", "a/svc-renamed/svc-call.yaml"},
     {{"col-a", "a/svc-renamed/svc-call.yaml", "req-svc-call"}},
     {},
     // The folder gone, only the renamed one names its entries: they are the renamed one's.
     {{"col-a", "req-use-login", "/a/use-login?v=/a/login "},
      {"col-a", "req-svc-call", "/a/svc Basic c3ZjOnB3LWE="},
      {"col-b", "req-svc-call-2", "/b/svc Basic c3ZjOnB3LWI="}},
     [](CollectionIdentity& t) { EXPECT_TRUE(t.collection("col-a").marked_files.empty()); }},
    {"ACollectionOpenedUnderAnotherNameOpensAsItIs",
     [](CollectionIdentity& t) {
       AuthConfig bearer;
       bearer.type = AuthType::Bearer;
       bearer.bearer.token = "tok-collection-a";
       ASSERT_TRUE(set_collection_auth(t.engine->storage, *t.engine->collections, "col-a", bearer));
       ASSERT_TRUE(remove_collection(t.engine->storage, *t.engine->collections, "col-a"));
       const Files before = t.files();
       auto opened = create_collection_in_workspace(t.engine->storage, *t.engine->collections, t.engine->data_dir,
                                                    "Another Name", (t.repo() / "a").string(), CollectionFormat::Yaml);
       ASSERT_TRUE(opened) << opened.error().message;
       EXPECT_EQ(opened->id, "col-a");
       EXPECT_EQ(opened->name, "A");
       EXPECT_EQ(t.files(), before);
     },
     {"a/collection.yaml"},
     {{"col-a", "a/login.yaml", "req-login"}},
     {},
     // Its collection-level token reads as it did: every request of it that inherits sends it.
     {{"col-a", "req-login", "/a/login Bearer tok-a"},
      {"col-a", "req-health", "/a/health Bearer tok-collection-a"},
      {"col-a", "req-use-health", "/a/use-health?v=/a/health Bearer tok-collection-a"},
      {"col-b", "req-use-login-2", "/b/use-login?v=/b/login "}}},
    {"AFolderHoldingOtherFilesGetsAManifestAndKeepsItsIdOpenedUnderAnotherName",
     [](CollectionIdentity& t) {
       write_file(t.repo() / "d/README.md", "# Requests of D\n");
       auto made = create_collection_in_workspace(t.engine->storage, *t.engine->collections, t.engine->data_dir, "D",
                                                  (t.repo() / "d").string(), CollectionFormat::Yaml);
       ASSERT_TRUE(made) << made.error().message;
       ASSERT_EQ(made->id, "col-d");
       EXPECT_EQ(t.save("col-d", "Login", t.url("/d/login"), "tok-d"), "req-login-3");
       ASSERT_TRUE(remove_collection(t.engine->storage, *t.engine->collections, "col-d"));
       auto opened = create_collection_in_workspace(t.engine->storage, *t.engine->collections, t.engine->data_dir,
                                                    "Another Name", (t.repo() / "d").string(), CollectionFormat::Yaml);
       ASSERT_TRUE(opened) << opened.error().message;
       EXPECT_EQ(opened->id, "col-d");
       EXPECT_EQ(read_file_bytes(t.repo() / "d/README.md"), "# Requests of D\n");
     },
     {"d/README.md", "d/collection.yaml", "d/login.yaml"},
     {{"col-d", "d/login.yaml", "req-login-3"}, {"col-a", "a/login.yaml", "req-login"}},
     {},
     own_answers_and({{"col-d", "req-login-3", "/d/login Bearer tok-d"}}),
     [](CollectionIdentity& t) { EXPECT_TRUE(fs::exists(t.repo() / "d/collection.yaml")); }},
    {"TheChainDialogReadsTheRequestTheTabsOwnSendReadsOverANamesake",
     [](CollectionIdentity& t) {
       // col-a gets a request of col-b's id "req-health-2", answering elsewhere.
       std::string copy = read_file_bytes(t.repo() / "b/health.yaml");
       const std::size_t at = copy.find("/b/health");
       ASSERT_NE(at, std::string::npos);
       copy.replace(at, std::string_view("/b/health").size(), "/a/namesake");
       write_file(t.repo() / "a/namesake.yaml", copy);
       reload_collection_cache(*t.engine->collections);
       EXPECT_EQ(t.send("col-b", "req-health-2"), "/b/health ");
     },
     {"a/namesake.yaml"},
     {{"col-a", "a/namesake.yaml", "req-health-2"}, {"col-b", "b/health.yaml", "req-health-2"}},
     {},
     own_answers_and({{"col-a", "req-health-2", "/a/namesake "}}),
     [](CollectionIdentity& t) {
       // As the send of a tab of each collection reads it: the tab's own collection's request.
       for (const auto& [collection_id, path] : {std::pair{"col-a", "/a/namesake"}, std::pair{"col-b", "/b/health"}}) {
         SCOPED_TRACE(collection_id);
         auto source = get_chain_source(*t.engine, "req-health-2", std::string(collection_id));
         ASSERT_TRUE(source) << source.error().message;
         ASSERT_TRUE(*source);
         EXPECT_NE((*source)->body_preview.find(path), std::string::npos) << (*source)->body_preview;
         auto value = preview_chain_value(*t.engine, "req-health-2", ChainSource::Body, "$.path",
                                          std::string(collection_id));
         ASSERT_TRUE(value) << value.error().message;
         EXPECT_EQ(*value, path);
         RequestTabState tab = new_request_tab("tab", "Uses it");
         tab.collection_id = collection_id;
         tab.url = t.url("/uses?v={{$chain(\"req-health-2\",\"body\",\"$.path\",\"last_response\")}}");
         auto sent = testing::run_sync(*t.engine->runtime,
                                       run_chained_request(*t.engine, default_exec_scope(), std::move(tab), {}));
         ASSERT_TRUE(sent) << sent.error().message;
         EXPECT_EQ(nlohmann::json::parse(*sent->body)["path"], "/uses?v=" + std::string(path));
       }
     }},
    {"TheDataFolderAndTheFoldersAroundItAreNoCollectionsFolder",
     [](CollectionIdentity& t) {
       const std::size_t listed = clone_collection_list(*t.engine->collections).size();
       for (const fs::path& folder : {t.data(), t.data().parent_path(), t.data() / "responses"}) {
         auto refused = create_collection_in_workspace(t.engine->storage, *t.engine->collections, t.engine->data_dir,
                                                       "Data", folder.string(), CollectionFormat::Yaml);
         ASSERT_FALSE(refused) << folder;
         EXPECT_TRUE(refused.error().message.find("Corvanite's data folder") != std::string::npos)
             << refused.error().message;
       }
       EXPECT_EQ(clone_collection_list(*t.engine->collections).size(), listed);
       EXPECT_FALSE(find_registry_entry(*t.engine->collections, "col-data"));
       // One registered there before such folders were refused removes nothing the engine keeps.
       {
         auto guard = lock_db(t.engine->storage).value();
         guard.db().exec(fmt::format("INSERT INTO collections_registry VALUES ('col-old-data', 'ws-default', "
                                     "'Old', '{}', 'yaml', '2030-01-01T00:00:00+00:00')",
                                     t.data().string()));
       }
       t.restart();
       auto kept = delete_folder(t.engine->storage, *t.engine->collections, "col-old-data", "responses");
       ASSERT_FALSE(kept);
       EXPECT_EQ(kept.error().message, "'" + (t.data() / "responses").string() +
                                           "' holds what Corvanite keeps in its data folder '" + t.data().string() +
                                           "'; it was left in place");
       EXPECT_TRUE(fs::is_directory(t.data() / "responses"));
       ASSERT_TRUE(remove_collection(t.engine->storage, *t.engine->collections, "col-old-data"));
     },
     {},
     {{"col-a", "a/login.yaml", "req-login"}},
     {},
     kOwnAnswers},
    {"ACollectionWhoseFolderIsGoneIsListedSoAndNothingIsMadeAgain",
     [](CollectionIdentity& t) { fs::rename(t.repo() / "b", t.dir / "b-moved"); },
     {"b/collection.yaml", "b/login.yaml", "b/health.yaml", "b/svc/folder.yaml", "b/svc/svc-call.yaml",
      "b/use-login.yaml", "b/use-health.yaml"},
     {{"col-a", "a/login.yaml", "req-login"}},
     {{"col-b", "req-login-2"}},
     {{"col-a", "req-use-login", "/a/use-login?v=/a/login "}},
     [](CollectionIdentity& t) {
       EXPECT_FALSE(fs::exists(t.repo() / "b"));
       const CollectionSummary b = t.collection("col-b");
       EXPECT_TRUE(b.folder_missing);
       EXPECT_TRUE(b.requests.empty());
       RequestTabState tab = new_request_tab("tab", "New");
       tab.url = t.url("/b/new");
       auto refused =
           save_request_in_collection(t.engine->storage, *t.engine->collections, "col-b", std::nullopt, tab, {});
       ASSERT_FALSE(refused);
       EXPECT_EQ(refused.error().message,
                 "The folder '" + (t.repo() / "b").string() + "' of the collection 'B' does not exist; nothing was "
                                                                "written");
       EXPECT_FALSE(fs::exists(t.repo() / "b"));
       // Moved back, it lists as it was.
       fs::rename(t.dir / "b-moved", t.repo() / "b");
       reload_collection_cache(*t.engine->collections);
       EXPECT_EQ(t.send("col-b", "req-use-login-2"), "/b/use-login?v=/b/login ");
       fs::rename(t.repo() / "b", t.dir / "b-moved");
       reload_collection_cache(*t.engine->collections);
     }},
    {"ASaveOverAFileLeftInConflictIsRefusedAndTheFileKeepsItsBytes",
     [](CollectionIdentity& t) {
       const std::string ours = read_file_bytes(t.repo() / "a/health.yaml");
       write_file(t.repo() / "a/health.yaml", "<<<<<<< ours\n" + ours + "=======\nname: Theirs\n>>>>>>> theirs\n");
     },
     {"a/health.yaml"},
     {{"col-a", "a/login.yaml", "req-login"}},
     {},
     {{"col-a", "req-use-login", "/a/use-login?v=/a/login "}, {"col-a", "req-login", "/a/login Bearer tok-a"}},
     [](CollectionIdentity& t) {
       const std::string conflicted = read_file_bytes(t.repo() / "a/health.yaml");
       const CollectionSummary a = t.collection("col-a");
       ASSERT_EQ(a.unreadable_files.size(), 1u);
       EXPECT_EQ(a.unreadable_files[0].file_path, (t.repo() / "a/health.yaml").string());
       RequestTabState tab = new_request_tab("req-health", "Health");
       tab.url = t.url("/a/health-edited");
       auto refused = save_request_in_collection(t.engine->storage, *t.engine->collections, "col-a",
                                                 std::string("req-health"), tab, std::nullopt);
       if (t.request(a, "req-health")) {
         ASSERT_FALSE(refused);
         EXPECT_TRUE(refused.error().message.starts_with("'" + (t.repo() / "a/health.yaml").string() +
                                                         "' does not read now, so saving over it would lose what it "
                                                         "holds: YAML syntax error"))
             << refused.error().message;
       }
       EXPECT_EQ(read_file_bytes(t.repo() / "a/health.yaml"), conflicted);
     }},
    {"ACommittedBackupCopyIsTakenForNoOnesCopyOnAFreshDataFolderOfAClone",
     [](CollectionIdentity& t) {
       auto moved = move_request(t.engine->storage, *t.engine->collections, "col-a", "req-login", "col-a", "svc");
       ASSERT_TRUE(moved) << moved.error().message;
       t.backup("a/svc/login.yaml", "a/svc/login-old.yaml", "/a/svc-login-old");
       t.backup("a/svc/login.yaml", "a/svc/login-bak.yaml", "/a/svc-login-bak");
       t.backup("a/svc/login.yaml", "a/backup/login.yaml", "/a/backup-login");
       CollectionIdentity::run(t.git("add -A"));
       CollectionIdentity::run(t.git("commit -q -m backups"));
     },
     {"a/login.yaml", "a/svc/login.yaml", "a/svc/login-old.yaml", "a/svc/login-bak.yaml", "a/backup/login.yaml"},
     // The data folder that saw the move keeps the id with the file it moved.
     {{"col-a", "a/svc/login.yaml", "req-login"},
      {"col-a", "a/svc/login-old.yaml", "req-login-copy-svc-login-old"},
      {"col-a", "a/svc/login-bak.yaml", "req-login-copy-svc-login-bak"},
      {"col-a", "a/backup/login.yaml", "req-login-copy-backup-login"}},
     {},
     own_answers_and({{"col-a", "req-login-copy-backup-login", kOtherOwners}}),
     [](CollectionIdentity& t) {
       // A clone opened on a data folder of its own saw none of it: no file keeps the id,
       // each is listed under an id of its own, and the chain to it is refused naming all.
       const fs::path clone = t.dir / fmt::format("clone-{}", ++t.fresh_data_folders);
       CollectionIdentity::run("git clone -q " + t.repo().string() + " " + clone.string());
       const fs::path back = t.opened_on;
       t.open(t.dir / fmt::format("fresh-data-{}", t.fresh_data_folders));
       auto opened = create_collection_in_workspace(t.engine->storage, *t.engine->collections, t.engine->data_dir, "A",
                                                    (clone / "a").string(), CollectionFormat::Yaml);
       ASSERT_TRUE(opened) << opened.error().message;
       const std::map<std::string, std::string> backups{{"svc/login-old.yaml", "req-login-at-svc-login-old"},
                                                        {"svc/login-bak.yaml", "req-login-at-svc-login-bak"},
                                                        {"backup/login.yaml", "req-login-at-backup-login"}};
       auto listed = t.ids_by_file("col-a", clone / "a");
       EXPECT_EQ(listed["svc/login.yaml"], "req-login-at-svc-login");
       for (const auto& [file, id] : backups) EXPECT_EQ(listed[file], id) << file;
       EXPECT_EQ(t.send("col-a", "req-use-login"),
                 "refused: The chained value names the request id 'req-login', which the files 'backup/login.yaml', "
                 "'svc/login-bak.yaml', 'svc/login-old.yaml' and 'svc/login.yaml' of the collection 'A' all hold, "
                 "and nothing tells which of them keeps it: no answer is used until one of them is given an id of "
                 "its own (Files left out or marked)");
       // Its user gives each backup an id of its own (with a token of its own, as a save keeps
       // no other owner's): the original is then the one file holding the id.
       for (const auto& [file, id] : backups) {
         auto saved = t.save_from_tab("col-a", id, [](RequestTabState& tab) { tab.auth.bearer.token = "tok-backup"; });
         ASSERT_TRUE(saved) << saved.error().message;
         EXPECT_TRUE(read_file_bytes(clone / "a" / file).starts_with("id: " + id + "\n")) << file;
       }
       EXPECT_EQ(t.ids_by_file("col-a", clone / "a")["svc/login.yaml"], "req-login");
       // The first data folder's token is that data folder's own: this one sends one once its
       // user typed it.
       EXPECT_TRUE(t.send("col-a", "req-login").starts_with(kOtherOwners));
       t.replace_token("col-a", "req-login", "tok-fresh");
       EXPECT_EQ(t.send("col-a", "req-use-login"), "/a/use-login?v=/a/login ");
       // Saving the original there keeps its id in its file.
       auto saved = t.save_from_tab("col-a", "req-login", [](RequestTabState& tab) {
         tab.headers.push_back(KeyValueRow{"h-saved", "X-Saved", "1", "", true});
       });
       ASSERT_TRUE(saved) << saved.error().message;
       const std::string original = read_file_bytes(clone / "a/svc/login.yaml");
       EXPECT_TRUE(original.starts_with("id: req-login\n")) << original;
       EXPECT_NE(original.find("X-Saved"), std::string::npos);
       t.open(back);
     }},
    {"AKeeperRenamedBesideBackupCopiesKeepsItsIdItsSecretAndItsChain",
     rename_the_keeper_beside_backups,
     {"a/login.yaml", "a/z-login.yaml", "a/login-bak.yaml", "a/backup/login.yaml"},
     {{"col-a", "a/z-login.yaml", "req-login"},
      {"col-a", "a/login-bak.yaml", "req-login-copy-login-bak"},
      {"col-a", "a/backup/login.yaml", "req-login-copy-backup-login"}},
     {},
     kBackupsSendNothingOfIt},
    {"AKeeperRenamedBesideBackupCopiesAndBackKeepsItsIdBothWays",
     [](CollectionIdentity& t) {
       rename_the_keeper_beside_backups(t);
       reload_collection_cache(*t.engine->collections);
       t.restart();
       const CollectionSummary renamed = t.collection("col-a");
       ASSERT_NE(t.request(renamed, "req-login"), nullptr);
       EXPECT_EQ(t.request(renamed, "req-login")->file_path, (t.repo() / "a/z-login.yaml").string());
       EXPECT_EQ(t.send("col-a", "req-use-login"), "/a/use-login?v=/a/login ");
       CollectionIdentity::run(t.git("mv a/z-login.yaml a/login.yaml"));
     },
     {"a/login.yaml", "a/login-bak.yaml", "a/backup/login.yaml"},
     {{"col-a", "a/login.yaml", "req-login"},
      {"col-a", "a/login-bak.yaml", "req-login-copy-login-bak"},
      {"col-a", "a/backup/login.yaml", "req-login-copy-backup-login"}},
     {},
     kBackupsSendNothingOfIt},
    {"AConflictInTheKeepersFileThenResolvedLeavesItItsIdThroughARestart",
     [](CollectionIdentity& t) {
       t.backup("a/login.yaml", "a/login-old.yaml", "/a/login-old");
       reload_collection_cache(*t.engine->collections);
       const std::string ours = read_file_bytes(t.repo() / "a/login.yaml");
       write_file(t.repo() / "a/login.yaml", "<<<<<<< ours\n" + ours + "=======\nname: Theirs\n>>>>>>> theirs\n");
       reload_collection_cache(*t.engine->collections);
       // While it does not read it keeps its id (listed as it was) and the copy stays the copy.
       const CollectionSummary conflicted = t.collection("col-a");
       ASSERT_NE(t.request(conflicted, "req-login"), nullptr);
       EXPECT_EQ(t.request(conflicted, "req-login")->file_path, (t.repo() / "a/login.yaml").string());
       EXPECT_NE(t.request(conflicted, "req-login-copy-login-old"), nullptr);
       EXPECT_EQ(t.send("col-a", "req-use-login"), "/a/use-login?v=/a/login ");
       // Started again in the conflict: it is listed nowhere, and the copy still is the copy.
       t.restart();
       EXPECT_EQ(t.request(t.collection("col-a"), "req-login"), nullptr);
       EXPECT_NE(t.request(t.collection("col-a"), "req-login-copy-login-old"), nullptr);
       write_file(t.repo() / "a/login.yaml", ours);
     },
     {"a/login.yaml", "a/login-old.yaml"},
     {{"col-a", "a/login.yaml", "req-login"}, {"col-a", "a/login-old.yaml", "req-login-copy-login-old"}},
     {},
     own_answers_and({{"col-a", "req-login-copy-login-old", kOtherOwners}})},
    {"ASaveOfATabOpenedBeforeAnOutsideChangeIsRefusedAndTheChangeIsKept",
     [](CollectionIdentity& t) {
       const CollectionSummary a = t.collection("col-a");
       const SavedRequestItem* health = t.request(a, "req-health");
       ASSERT_NE(health, nullptr);
       RequestTabState tab = saved_request_to_tab(*health);
       const std::string opened_revision = health->file_revision;
       ASSERT_FALSE(opened_revision.empty());
       std::string changed = read_file_bytes(t.repo() / "a/health.yaml");
       const std::size_t at = changed.find("/a/health");
       ASSERT_NE(at, std::string::npos);
       changed.replace(at, std::string_view("/a/health").size(), "/a/health-outside");
       write_file(t.repo() / "a/health.yaml", changed);
       // The engine has read the change; the tab still holds what it was opened from.
       reload_collection_cache(*t.engine->collections);
       tab.url = t.url("/a/health-from-the-tab");
       auto refused = save_request_in_collection(t.engine->storage, *t.engine->collections, "col-a",
                                                 std::string("req-health"), tab, std::nullopt, opened_revision);
       ASSERT_FALSE(refused);
       EXPECT_EQ(refused.error().message, "'" + (t.repo() / "a/health.yaml").string() +
                                              "' changed on disk since this tab was opened from it; nothing was "
                                              "written. Open the request again to see what changed");
       EXPECT_EQ(read_file_bytes(t.repo() / "a/health.yaml"), changed);
     },
     {"a/health.yaml"},
     {{"col-a", "a/health.yaml", "req-health"}},
     {},
     {{"col-a", "req-health", "/a/health-outside "},
      {"col-a", "req-use-health", "/a/use-health?v=/a/health-outside "},
      {"col-a", "req-login", "/a/login Bearer tok-a"}}},
    {"ACrlfFileSavedWithOneMoreHeaderChangesOnlyThatHeader",
     [](CollectionIdentity& t) {
       const auto add_header = [](const std::string& key) {
         return [key](RequestTabState& tab) { tab.headers.push_back(KeyValueRow{"h-" + key, key, "1", "", true}); };
       };
       ASSERT_TRUE(t.save_from_tab("col-a", "req-health", add_header("X-One")));
       std::string crlf;
       for (const char c : read_file_bytes(t.repo() / "a/health.yaml")) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
       write_file(t.repo() / "a/health.yaml", crlf);
       CollectionIdentity::run(t.git("add -A"));
       CollectionIdentity::run(t.git("commit -q -m crlf"));
       reload_collection_cache(*t.engine->collections);
       auto saved = t.save_from_tab("col-a", "req-health", add_header("X-Two"));
       ASSERT_TRUE(saved) << saved.error().message;
       // Only the new header's lines are added; nothing else of the file changed.
       const std::string diff = CollectionIdentity::output(t.git("diff -U0 --no-color -- a/health.yaml"));
       std::size_t added = 0;
       for (std::size_t from = 0; from < diff.size();) {
         const std::size_t end = std::min(diff.find('\n', from), diff.size());
         const std::string line = diff.substr(from, end - from);
         from = end + 1;
         if (line.starts_with("+++") || line.starts_with("---")) continue;
         EXPECT_FALSE(line.starts_with("-")) << diff;
         if (line.starts_with("+")) {
           ++added;
           EXPECT_TRUE(line.ends_with("\r")) << line;
         }
       }
       EXPECT_GT(added, 0u) << diff;
       EXPECT_NE(diff.find("X-Two"), std::string::npos) << diff;
       // A new file is written with LF.
       EXPECT_EQ(t.save("col-a", "Fresh", t.url("/a/fresh")), "req-fresh");
       EXPECT_EQ(read_file_bytes(t.repo() / "a/fresh.yaml").find('\r'), std::string::npos);
     },
     {"a/health.yaml", "a/fresh.yaml"},
     {{"col-a", "a/health.yaml", "req-health"}, {"col-a", "a/fresh.yaml", "req-fresh"}},
     {},
     own_answers_and({{"col-a", "req-health", "/a/health "}})},
};

// Whose a keychain entry is travels with it: each row reads every secret back after a
// reload and a restart of the data folder it ends on.
const std::string kTokenEntry = "auth:req:req-login:bearer.token";

const Row kOwnerRows[] = {
    {"ACopyOpenedFirstInASecondDataFolderOnTheKeychainNeverSendsTheOriginalsSecret",
     [](CollectionIdentity& t) {
       t.open(t.dir / "other-data");
       write_file(t.dir / "crafted" / "collection.yaml", "id: col-crafted\nname: Crafted\n");
       fs::copy_file(t.repo() / "a/login.yaml", t.dir / "crafted" / "login.yaml");
       for (const fs::path& folder : {t.dir / "crafted", t.repo() / "a"}) {
         ASSERT_TRUE(create_collection_in_workspace(t.engine->storage, *t.engine->collections, t.engine->data_dir,
                                                    "Opened", folder.string(), CollectionFormat::Yaml));
       }
       EXPECT_TRUE(t.send("col-crafted", "req-login").starts_with(kOtherOwners));
       EXPECT_TRUE(t.send("col-a", "req-login").starts_with(kOtherOwners));
       EXPECT_EQ(t.reveal("$keychain:" + kTokenEntry), "refused: NotFound");
       t.open(t.data());
     },
     {},
     {{"col-a", "a/login.yaml", "req-login"}},
     {},
     kOwnAnswers,
     [](CollectionIdentity& t) {
       EXPECT_EQ(t.reveal("$keychain:" + kTokenEntry), "tok-a");
       const fs::path back = t.opened_on;
       t.open(t.dir / "other-data");
       EXPECT_TRUE(t.send("col-crafted", "req-login").starts_with(kOtherOwners));
       EXPECT_EQ(t.reveal("$keychain:" + kTokenEntry), "refused: NotFound");
       t.open(back);
     }},
    {"TheDatabaseDeletedACopyOpenedFirstDoesNotTakeTheOriginalsSecret",
     [](CollectionIdentity& t) {
       fs::copy_file(t.repo() / "a/login.yaml", t.repo() / "b/login-from-a.yaml");
       t.close();
       for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(t.data() / (std::string("corvanite.db") + suffix));
       t.open(t.data());
       for (const char* folder : {"b", "a"}) {
         ASSERT_TRUE(create_collection_in_workspace(t.engine->storage, *t.engine->collections, t.engine->data_dir,
                                                    folder, (t.repo() / folder).string(), CollectionFormat::Yaml));
       }
     },
     {"b/login-from-a.yaml"},
     {{"col-a", "a/login.yaml", "req-login"}, {"col-b", "b/login-from-a.yaml", "req-login"}},
     {},
     own_answers_and({{"col-b", "req-login", kOtherOwners}})},
    {"ASecretTypedAndARequestMovedInAHoldThenAStopEachSendTheirOwnAfterTheNextStart",
     [](CollectionIdentity& t) {
       // A namesake of col-a's Login in col-b, its token not typed yet.
       write_file(t.repo() / "b/login-namesake.yaml",
                  "id: req-login\nname: Namesake\nurl: '" + t.url("/b/login-namesake") + "'\n");
       reload_collection_cache(*t.engine->collections);
       {
         testing::DatabaseHolder holder(t.engine->storage.db_path);
         ASSERT_TRUE(holder.held());
         t.replace_token("col-b", "req-login", "tok-namesake");
         auto moved =
             move_request(t.engine->storage, *t.engine->collections, "col-b", "req-login-2", "col-a", std::nullopt);
         ASSERT_TRUE(moved) << moved.error().message;
         // Stopped before the holder lets go.
         t.close();
       }
       t.open(t.data());
     },
     {"b/login-namesake.yaml", "b/login.yaml", "a/login-2.yaml"},
     {{"col-a", "a/login.yaml", "req-login"}, {"col-b", "b/login-namesake.yaml", "req-login"}},
     {{"col-b", "req-login-2"}},
     {{"col-a", "req-login", "/a/login Bearer tok-a"},
      {"col-b", "req-login", "/b/login-namesake Bearer tok-namesake"},
      {"col-a", "req-login-2", "/b/login Bearer tok-b"},
      {"col-a", "req-use-login", "/a/use-login?v=/a/login "}}},
    {"AReplacePulledFromAnotherCheckoutLeavesEachDataFolderItsOwnSecret",
     [](CollectionIdentity& t) {
       const fs::path clone = t.dir / "clone";
       CollectionIdentity::run("git clone -q " + t.repo().string() + " " + clone.string());
       t.open(t.dir / "other-data");
       ASSERT_TRUE(create_collection_in_workspace(t.engine->storage, *t.engine->collections, t.engine->data_dir, "A",
                                                  (clone / "a").string(), CollectionFormat::Yaml));
       t.replace_token("col-a", "req-login", "tok-other");
       EXPECT_EQ(t.send("col-a", "req-login"), "/a/login Bearer tok-other");
       // The file names the entry as it did: there is nothing of the Replace to pull.
       EXPECT_EQ(read_file_bytes(clone / "a/login.yaml"), read_file_bytes(t.repo() / "a/login.yaml"));
       CollectionIdentity::run("git -C " + clone.string() + " commit -q --allow-empty -am replace");
       CollectionIdentity::run(t.git("pull -q " + clone.string() + " main"));
       t.open(t.data());
     },
     {},
     {{"col-a", "a/login.yaml", "req-login"}},
     {},
     kOwnAnswers,
     [](CollectionIdentity& t) {
       const fs::path back = t.opened_on;
       t.open(t.dir / "other-data");
       EXPECT_EQ(t.send("col-a", "req-login"), "/a/login Bearer tok-other");
       t.open(back);
     }},
    {"TwoDataFoldersOnOneKeychainEachSendTheirOwnGlobalProxyPassword",
     [](CollectionIdentity& t) {
       for (const auto& [data, password] : {std::pair{t.dir / "other-data", "p-two"}, std::pair{t.data(), "p-one"}}) {
         t.open(data);
         NetworkSettings global;
         global.proxy_url = fmt::format("http://alice:{}@127.0.0.1:1", password);
         auto saved = set_global_network_settings(t.engine->storage, global);
         ASSERT_TRUE(saved) << saved.error().message;
         EXPECT_EQ(saved->proxy_url, "http://alice:%24keychain%3Anetproxy%3Aglobal@127.0.0.1:1");
       }
     },
     {},
     {{"col-a", "a/login.yaml", "req-login"}},
     {},
     kOwnAnswers,
     [](CollectionIdentity& t) {
       EXPECT_EQ(t.global_proxy_url(), "http://alice:p-one@127.0.0.1:1");
       const fs::path back = t.opened_on;
       t.open(t.dir / "other-data");
       EXPECT_EQ(t.global_proxy_url(), "http://alice:p-two@127.0.0.1:1");
       t.open(back);
     }},
    {"ARevealShowsOnlyTheTabsOwnEntry",
     [](CollectionIdentity& t) { fs::copy_file(t.repo() / "a/login.yaml", t.repo() / "b/login-from-a.yaml"); },
     {"b/login-from-a.yaml"},
     {{"col-a", "a/login.yaml", "req-login"}, {"col-b", "b/login-from-a.yaml", "req-login"}},
     {},
     own_answers_and({{"col-b", "req-login", kOtherOwners}}),
     [](CollectionIdentity& t) {
       const std::string token = "$keychain:" + kTokenEntry;
       EXPECT_EQ(t.reveal(token, "col-a", "req-login"), "tok-a");
       EXPECT_EQ(t.reveal(token, "col-b", "req-login"), "refused: SecretVaultError");
       // Without a tab, an entry two collections name is neither's to show.
       EXPECT_EQ(t.reveal(token), "refused: NotFound");
       // A tab names only its own entries and those it inherits.
       EXPECT_EQ(t.reveal("$keychain:auth:folder:col-a:svc:basic.password", "col-b", "req-login"),
                 "refused: SecretVaultError");
       EXPECT_EQ(t.reveal("$keychain:auth:folder:col-a:svc:basic.password", "col-a", "req-svc-call"), "pw-a");
       EXPECT_EQ(t.reveal("$keychain:auth:folder:col-a:svc:basic.password"), "pw-a");
     }},
    {"AnEntryStoredBeforeOwnersWereRecordedIsTakenAtTheUpgradeByTheOneCollectionThatNamesIt",
     [](CollectionIdentity& t) {
       const KeychainOwner none{};
       ASSERT_TRUE(t.keychain->write(kVaultService, "auth:req:req-legacy:bearer.token", none, "tok-legacy"));
       ASSERT_TRUE(t.keychain->write(kVaultService, "auth:req:req-legacy-free:bearer.token#0123456789abcdef", none,
                                     "tok-free"));
       t.write_request_naming("a/legacy.yaml", "req-legacy", "auth:req:req-legacy:bearer.token");
       t.write_request_naming("a/legacy-free.yaml", "req-legacy-free",
                              "auth:req:req-legacy-free:bearer.token#0123456789abcdef");
       // Written while this version runs, nobody takes them.
       reload_collection_cache(*t.engine->collections);
       EXPECT_TRUE(t.send("col-a", "req-legacy").starts_with(kOtherOwners));
       // The first start after the upgrade does.
       t.upgrade();
       EXPECT_EQ(t.send("col-a", "req-legacy"), "/a/legacy Bearer tok-legacy");
       EXPECT_EQ(t.send("col-a", "req-legacy-free"), "/a/legacy-free Bearer tok-free");
       // Its Replace and a deletion reach its own copy; the entry that records no owner stays.
       t.replace_token("col-a", "req-legacy", "tok-legacy-new");
       EXPECT_EQ(t.keychain->read(kVaultService, "auth:req:req-legacy:bearer.token", none).value_or(""), "tok-legacy");
       ASSERT_TRUE(delete_request(t.engine->storage, *t.engine->collections, "col-a", "req-legacy-free"));
       EXPECT_EQ(
           t.keychain->read(kVaultService, "auth:req:req-legacy-free:bearer.token#0123456789abcdef", none).value_or(""),
           "tok-free");
     },
     {"a/legacy.yaml", "a/legacy-free.yaml"},
     {{"col-a", "a/legacy.yaml", "req-legacy"}},
     {{"col-a", "req-legacy-free"}},
     own_answers_and({{"col-a", "req-legacy", "/a/legacy Bearer tok-legacy-new"}})},
    {"AnEntryStoredBeforeOwnersWereRecordedThatTwoCollectionsNameIsReadByNeitherUntilReplaced",
     [](CollectionIdentity& t) {
       ASSERT_TRUE(t.keychain->write(kVaultService, "auth:req:req-legacy:bearer.token", KeychainOwner{}, "tok-legacy"));
       t.write_request_naming("a/legacy.yaml", "req-legacy", "auth:req:req-legacy:bearer.token");
       t.write_request_naming("b/legacy.yaml", "req-legacy", "auth:req:req-legacy:bearer.token");
       t.upgrade();
       EXPECT_TRUE(t.send("col-a", "req-legacy").starts_with(kOtherOwners));
       EXPECT_TRUE(t.send("col-b", "req-legacy").starts_with(kOtherOwners));
       // Both are marked as naming another's.
       std::vector<CollectionFileMark> marks = t.collection("col-a").marked_files;
       for (auto& mark : t.collection("col-b").marked_files) marks.push_back(std::move(mark));
       ASSERT_EQ(marks.size(), 2u);
       for (const CollectionFileMark& mark : marks) {
         EXPECT_EQ(mark.request_id, "req-legacy");
         EXPECT_EQ(mark.kind, kFileMarkOtherOwnerSecret);
         EXPECT_EQ(mark.fields, std::vector<std::string>{"auth.bearer.token"});
       }
       // Replaced in one: that one sends its own; the other still reads nothing of it.
       t.replace_token("col-a", "req-legacy", "tok-a-legacy");
     },
     {"a/legacy.yaml", "b/legacy.yaml"},
     {{"col-a", "a/legacy.yaml", "req-legacy"}, {"col-b", "b/legacy.yaml", "req-legacy"}},
     {},
     own_answers_and({{"col-a", "req-legacy", "/a/legacy Bearer tok-a-legacy"}, {"col-b", "req-legacy", kOtherOwners}})},
};

bool marked_outside(CollectionIdentity& t, const std::string& collection_id, const std::string& request_id,
                    const std::string& chained_id, const std::string& other_collection) {
  const CollectionSummary in = t.collection(collection_id);
  return std::any_of(in.marked_files.begin(), in.marked_files.end(), [&](const CollectionFileMark& mark) {
    return mark.kind == kFileMarkChainOutside && mark.request_id == request_id && mark.chain_request_id == chained_id &&
           mark.chain_collection_id == other_collection;
  });
}

void CollectionIdentity::run_row(const Row& row) {
  // The base: every file as made, its id, its chains and secrets.
  check_row(Row{"base", {}, {}, {{"col-a", "a/login.yaml", "req-login"}, {"col-b", "b/login.yaml", "req-login-2"}},
                {}, kOwnAnswers},
            files(), "base");
  const Files before = files();
  row.act(*this);
  if (::testing::Test::HasFatalFailure()) return;
  reload_collection_cache(*engine->collections);
  check_row(row, before, "after a reload");
  restart();
  check_row(row, before, "after a restart");
}

TEST_P(CollectionIdentity, EachFileKeepsItsIdAndEachOwnerItsSecrets) { run_row(GetParam()); }

// The same rows on the desktop's Secret Service (scripts/with-keyring), where the owner is
// kept in the items' attributes; each data folder's entries are cleared after the row.
class CollectionIdentityOnKeyring : public CollectionIdentity {
 protected:
  void SetUp() override {
    auto keyring = std::make_shared<SecretServiceStore>();
    CORVANITE_REQUIRE_TEST_KEYRING(*keyring);
    keychain = keyring;
    CollectionIdentity::SetUp();
  }
  void TearDown() override {
    CollectionIdentity::TearDown();
    for (const fs::path& data : {data(), dir / "other-data"}) {
      const fs::path id_file = data / std::string(kDataFolderIdFileName);
      if (!fs::exists(id_file)) continue;
      const std::string id = read_file_bytes(id_file).substr(0, 32);
      ::system(("secret-tool clear service Corvanite.SecretVault data_folder " + id + " >/dev/null 2>&1").c_str());
    }
  }
};

TEST_P(CollectionIdentityOnKeyring, EachFileKeepsItsIdAndEachOwnerItsSecrets) { run_row(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rows, CollectionIdentity, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(OwnerRows, CollectionIdentity, ::testing::ValuesIn(kOwnerRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });
// Entries stored before owners were recorded share one id across the tests that run at
// once on the session's keyring: those rows run on the in-memory store only.
INSTANTIATE_TEST_SUITE_P(OwnerRows, CollectionIdentityOnKeyring,
                         ::testing::ValuesIn(std::begin(kOwnerRows), std::end(kOwnerRows) - 2),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
}  // namespace corvanite
