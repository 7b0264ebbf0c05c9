// Whose a keychain entry is, tried as users meet it: two data folders on one keychain, a
// data folder copied with `cp -a`, moved, or with its id file deleted, an upgrade from
// entries stored before owners were recorded (with and without the last version's table of
// owners), a namesake request of another repository, an entry removed outside the engine,
// a request file renamed. One fixture: a repository folder with the collection "A" whose
// request "Login" has its token in the keychain, a global proxy URL with a password, and a
// loopback server that answers every request with its own target and the Authorization it
// carried. Each row acts, then states what each data folder's requests send and what the
// listing marks, after the act, a reload and a restart; and in every state the page and the
// send agree: a field is marked exactly when its send is refused.

#include <gtest/gtest.h>
#include <unistd.h>

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/commands/auth_secret_reveal.h"
#include "core/engine.h"
#include "core/pipeline/chain_run.h"
#include "core/platform/data_folder_id.h"
#include "core/platform/memory_credential_store.h"
#include "core/platform/secret_service_store.h"
#include "core/runtime/runtime.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/collection_sync.h"
#include "core/storage/collections_fs/request_edits.h"
#include "core/storage/global_network_settings.h"
#include "core/storage/migrations.h"
#include "core/storage/proxy_password.h"
#include "core/storage/secret_vault.h"
#include "core/util/slug.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/git_collections.h"
#include "tests/support/keychain_entries.h"
#include "tests/support/last_version_database.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keyring.h"

namespace corvanite::keychain_owners {
namespace {

namespace fs = std::filesystem;
using testing::read_file_bytes;
using testing::write_file;

//! What one data folder's request sends ("<path> <auth>"), or "refused: <start of the
//! error>"; `request` empty: the fixture's Login.
struct Sent {
  std::string data_folder;
  std::string collection;
  std::string seen;
  std::string request = {};
};

//! A mark the listing must show in a data folder: the request, the mark's kind, its fields.
struct Marked {
  std::string data_folder;
  std::string collection;
  std::string kind;
  std::vector<std::string> fields = {"auth.bearer.token"};
  std::string request = {};
};

class KeychainOwners;

struct Row {
  std::string name;
  std::function<void(KeychainOwners&)> act;
  std::vector<Sent> sends;
  std::vector<Marked> marks;
  //! Each data folder's global proxy URL as the hop dials it.
  std::map<std::string, std::string> proxies = {};
  //! More of what the row states, in every state.
  std::function<void(KeychainOwners&)> check = {};
};

class KeychainOwners : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    open("d1");
    create("A", "a");
    login_id = save_login("A", "tok-d1");
    set_proxy_password("p-d1");
  }
  void TearDown() override { close(); }

 public:
  //! The request "Login <tag>": a keychain test keeps its ids its own.
  std::string login_name() const { return tag.empty() ? "Login" : "Login " + tag; }
  fs::path repo() const { return dir / "repo"; }
  fs::path data(const std::string& name) const { return dir / name; }

  //! The engine on the data folder `name`, on the one keychain of the test; the one open
  //! before stops first.
  CoreEngine& open(const std::string& name) {
    close();
    auto started = new_core_engine({.data_dir = data(name), .credential_store = keychain, .runtime = {},
                                    .debug_server_port = 0, .demo_broker_port = 0, .demo_grpc_port = 0,
                                    .proxy_port = 0, .first_mock_port = 0});
    if (!started) throw std::runtime_error(started.error().display());
    engine.emplace(std::move(*started));
    opened = name;
    return *engine;
  }
  void close() {
    if (engine && engine->runtime) engine->runtime->shutdown();
    engine.reset();
  }
  void restart() { open(opened); }
  //! The data folder as the last version left it, then its first start after the upgrade.
  void upgrade(const std::string& name) {
    close();
    testing::make_database_of_last_version(data(name) / "corvanite.db");
    open(name);
  }
  std::string data_folder_id(const std::string& name) const {
    return read_file_bytes(data(name) / std::string(kDataFolderIdFileName)).substr(0, 32);
  }

  //! The collection `name` at the repository folder `folder`, created or opened as it is.
  std::string create(const std::string& name, const std::string& folder) {
    auto made = create_collection_in_workspace(engine->storage, *engine->collections, engine->data_dir, name,
                                               (repo() / folder).string(), CollectionFormat::Yaml);
    EXPECT_TRUE(made) << made.error().message;
    return made ? made->id : std::string();
  }
  static std::string collection_id(const std::string& name) { return "col-" + slugify(name); }

  std::string url(const std::string& path) const { return fmt::format("http://127.0.0.1:{}{}", server.port(), path); }

  //! Saves Login into the collection (its id).
  std::string save_login(const std::string& collection, const std::string& token) {
    RequestTabState tab = new_request_tab("tab", login_name());
    tab.url = url("/" + collection + "/login");
    tab.auth.type = AuthType::Bearer;
    tab.auth.bearer.token = token;
    auto saved = save_request_in_collection(engine->storage, *engine->collections, collection_id(collection),
                                            std::nullopt, tab, std::nullopt);
    EXPECT_TRUE(saved) << saved.error().message;
    if (!saved) return {};
    for (const auto& r : saved->requests) {
      if (r.name == login_name()) return r.id;
    }
    return {};
  }

  std::optional<SavedRequestItem> listed(const std::string& collection, const std::string& request) {
    auto found = find_collection(*engine->collections, collection_id(collection));
    if (!found) return std::nullopt;
    for (const auto& r : found->requests) {
      if (r.id == request) return r;
    }
    return std::nullopt;
  }

  //! What the listed request sends, as the page sends its saved tab.
  std::string send(const std::string& collection, const std::string& request) {
    const auto saved = listed(collection, request);
    if (!saved) return "not listed";
    auto sent = testing::run_sync(*engine->runtime,
                                  run_chained_request(*engine, default_exec_scope(), saved_request_to_tab(*saved), {}));
    if (!sent) return "refused: " + sent.error().message;
    const auto seen = nlohmann::json::parse(*sent->body);
    return seen["path"].get<std::string>() + " " + seen["auth"].get<std::string>();
  }

  //! What Show shows for the listed request's token, or "refused: <message>".
  std::string reveal(const std::string& collection, const std::string& request) {
    const auto saved = listed(collection, request);
    if (!saved) return "not listed";
    auto shown = pipeline::reveal_tab_auth_secret(*engine, saved->auth.bearer.token, saved_request_to_tab(*saved));
    return shown ? *shown : "refused: " + shown.error().message;
  }

  //! The user's Replace: the listed request saved again with a new token.
  void replace_token(const std::string& collection, const std::string& request, const std::string& token) {
    const auto saved = listed(collection, request);
    ASSERT_TRUE(saved) << collection << " lists no " << request;
    RequestTabState tab = saved_request_to_tab(*saved);
    tab.auth.bearer.token = token;
    auto replaced = save_request_in_collection(engine->storage, *engine->collections, collection_id(collection),
                                               std::string_view(request), tab, saved->folder_path);
    ASSERT_TRUE(replaced) << replaced.error().message;
  }

  //! The global proxy URL with the password `password` (empty: without one), saved.
  void set_proxy_password(const std::string& password) {
    NetworkSettings global;
    global.proxy_url = password.empty() ? "http://alice@127.0.0.1:1" : fmt::format("http://alice:{}@127.0.0.1:1", password);
    auto saved = set_global_network_settings(engine->storage, global);
    ASSERT_TRUE(saved) << saved.error().message;
  }
  std::string proxy_url() {
    auto settings = load_global_network_settings(engine->storage);
    if (!settings) return "error: " + settings.error().message;
    auto resolved = resolve_proxy_password(engine->storage.vault, settings->proxy_url);
    return resolved ? *resolved : "refused: " + resolved.error().message;
  }

  //! Every entry of this data folder made to record no owner, as the last version stored them.
  void make_entries_ownerless(const std::string& name) {
    const std::string id = data_folder_id(name);
    const auto entries = keychain->list(kVaultService, KeychainEntryFilter{std::nullopt, id}).value();
    for (const KeychainEntry& entry : entries) {
      const std::string value = keychain->read(kVaultService, entry.id, entry.owner).value();
      ASSERT_TRUE(keychain->write(kVaultService, entry.id, KeychainOwner{}, value));
      ASSERT_TRUE(keychain->remove(kVaultService, entry.id, entry.owner));
    }
  }

  //! The data folder as a version before owners were recorded left it: its entries record
  //! none, and its database (version 19) keeps the table of owners with `ledger` (secret id,
  //! collection id).
  void make_version_19(const std::string& name, const std::vector<std::pair<std::string, std::string>>& ledger) {
    close();
    make_entries_ownerless(name);
    SQLite::Database db((data(name) / "corvanite.db").string(), SQLite::OPEN_READWRITE);
    db.exec("DROP TABLE IF EXISTS keychain_adoption; DROP TABLE IF EXISTS data_folder_identity; "
            "DROP TABLE IF EXISTS keychain_owners; CREATE TABLE keychain_owners (secret_id TEXT PRIMARY KEY NOT NULL, collection_id TEXT NOT NULL, "
            "owner_scope TEXT NOT NULL); PRAGMA user_version = 19;");
    for (const auto& [secret, collection] : ledger) {
      SQLite::Statement insert(db, "INSERT INTO keychain_owners VALUES (?1, ?2, ?3)");
      insert.bind(1, secret);
      insert.bind(2, collection);
      insert.bind(3, "req:" + login_id);
      insert.exec();
    }
  }

  std::string token_entry() const { return "auth:req:" + login_id + ":bearer.token"; }

  //! The marks the listing shows for the request.
  std::vector<CollectionFileMark> marks_of(const std::string& collection, const std::string& request) {
    std::vector<CollectionFileMark> out;
    auto found = find_collection(*engine->collections, collection_id(collection));
    if (!found) return out;
    for (const CollectionFileMark& mark : found->marked_files) {
      if (mark.request_id == request) out.push_back(mark);
    }
    return out;
  }

  //! The page and the send agree for every request of the open data folder's collections
  //! whose token is a keychain reference: its field is marked exactly when its send is
  //! refused for its secret.
  void page_and_send_agree(const std::string& when) {
    std::map<std::pair<std::string, std::string>, std::string> refusals;  // (collection, request) -> why, "" sent
    for (const CollectionSummary& collection : clone_collection_list(*engine->collections)) {
      for (const SavedRequestItem& request : collection.requests) {
        if (!is_secret_reference(request.auth.bearer.token)) continue;
        auto sent = testing::run_sync(*engine->runtime,
                                      run_chained_request(*engine, default_exec_scope(), saved_request_to_tab(request), {}));
        refusals[{collection.id, request.id}] =
            !sent && sent.error().kind == CoreErrorKind::SecretVaultError ? sent.error().message : std::string();
      }
    }
    // The listing as it is once the sends are done (a send that found the keychain changed
    // has it marked again).
    for (const CollectionSummary& collection : clone_collection_list(*engine->collections)) {
      for (const SavedRequestItem& request : collection.requests) {
        const auto refused = refusals.find({collection.id, request.id});
        if (refused == refusals.end()) continue;
        bool marked = false;
        for (const CollectionFileMark& mark : collection.marked_files) {
          if (mark.request_id == request.id &&
              std::find(mark.fields.begin(), mark.fields.end(), "auth.bearer.token") != mark.fields.end()) {
            marked = true;
          }
        }
        EXPECT_EQ(marked, !refused->second.empty())
            << when << ": " << opened << " " << collection.id << " " << request.id << " " << refused->second;
      }
    }
  }

  //! A row's request: the login when none is named, the login's id with a name that starts
  //! with '-' after it (a copy's listed id), else the name.
  std::string request_named(const std::string& request) const {
    if (request.empty()) return login_id;
    return request.starts_with('-') ? login_id + request : request;
  }

  void check_row(const Row& row, const std::string& when) {
    SCOPED_TRACE(when);
    const std::string back = opened;
    std::vector<std::string> folders;
    for (const Sent& s : row.sends) folders.push_back(s.data_folder);
    for (const Marked& m : row.marks) folders.push_back(m.data_folder);
    for (const auto& [folder, url] : row.proxies) folders.push_back(folder);
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::string& folder : folders) {
      if (folder != opened) open(folder);
      if (when == "after a reload") reload_collection_cache(*engine->collections);
      page_and_send_agree(when);
      for (const Sent& s : row.sends) {
        if (s.data_folder != folder) continue;
        const std::string seen = send(s.collection, request_named(s.request));
        if (s.seen.starts_with("refused: ")) {
          EXPECT_TRUE(seen.starts_with(s.seen)) << folder << " " << s.collection << ": " << seen;
        } else {
          EXPECT_EQ(seen, s.seen) << folder << " " << s.collection;
        }
      }
      for (const Marked& m : row.marks) {
        if (m.data_folder != folder) continue;
        const auto marks = marks_of(m.collection, request_named(m.request));
        const bool found = std::any_of(marks.begin(), marks.end(), [&](const CollectionFileMark& mark) {
          return mark.kind == m.kind && mark.fields == m.fields;
        });
        EXPECT_TRUE(found) << folder << " " << m.collection << " has no mark " << m.kind;
      }
      if (const auto proxy = row.proxies.find(folder); proxy != row.proxies.end()) {
        if (proxy->second.starts_with("refused: ")) {
          EXPECT_TRUE(proxy_url().starts_with(proxy->second)) << folder << ": " << proxy_url();
        } else {
          EXPECT_EQ(proxy_url(), proxy->second) << folder;
        }
      }
      if (row.check) row.check(*this);
    }
    if (opened != back) open(back);
  }

  void run_row(const Row& row) {
    row.act(*this);
    if (::testing::Test::HasFatalFailure()) return;
    check_row(row, "after the act");
    check_row(row, "after a reload");
    restart();
    check_row(row, "after a restart");
  }

  std::string tag;
  testing::TempDir dir;
  std::shared_ptr<CredentialStore> keychain = std::make_shared<MemoryCredentialStore>();
  testing::LoopbackServer server{testing::answer_with_what_came};
  std::optional<CoreEngine> engine;
  std::string opened;
  std::string login_id;
};

const std::string kAnotherOwner = "refused: Auth field 'bearer.token' refers to a secret that belongs to another owner";
const std::string kNotFound =
    "refused: Auth field 'bearer.token' is stored in the OS keychain but could not be read (Not found";

const std::vector<Row> kRows = {
    {"TwoDataFoldersOnOneCheckoutEachSendTheirOwn",
     [](KeychainOwners& t) {
       t.open("d2");
       t.create("A", "a");
       t.replace_token("A", t.login_id, "tok-d2");
       t.set_proxy_password("p-d2");
     },
     {{"d1", "A", "/A/login Bearer tok-d1"}, {"d2", "A", "/A/login Bearer tok-d2"}},
     {},
     {{"d1", "http://alice:p-d1@127.0.0.1:1"}, {"d2", "http://alice:p-d2@127.0.0.1:1"}}},
    {"ASecondDataFolderReadsNoneOfTheFirstsAndMarksIt",
     [](KeychainOwners& t) {
       t.open("d2");
       t.create("A", "a");
     },
     {{"d1", "A", "/A/login Bearer tok-d1"}, {"d2", "A", kAnotherOwner}},
     {{"d2", "A", std::string(kFileMarkOtherOwnerSecret)}},
     {{"d1", "http://alice:p-d1@127.0.0.1:1"}},
     [](KeychainOwners& t) {
       if (t.opened == "d2") {
         EXPECT_TRUE(t.reveal("A", t.login_id).starts_with(kAnotherOwner)) << t.reveal("A", t.login_id);
       }
     }},
    {"AWriteAndADeleteForNoOwnerLeaveEveryOwnedEntry",
     [](KeychainOwners& t) {
       t.open("d2");
       t.create("A", "a");
       t.replace_token("A", t.login_id, "tok-d2");
       // What a tool, or an import's undo, does without an owner.
       ASSERT_TRUE(t.keychain->write(kVaultService, t.token_entry(), KeychainOwner{}, "tok-none"));
       ASSERT_TRUE(t.keychain->remove(kVaultService, t.token_entry(), KeychainOwner{}));
     },
     {{"d1", "A", "/A/login Bearer tok-d1"}, {"d2", "A", "/A/login Bearer tok-d2"}},
     {}},
    {"AnEntryRemovedOutsideTheEngineIsSentByNobodyAndMarked",
     [](KeychainOwners& t) {
       // Read once, so that the vault's memory holds it.
       EXPECT_EQ(t.send("A", t.login_id), "/A/login Bearer tok-d1");
       ASSERT_TRUE(testing::remove_every_entry(*t.keychain, t.token_entry()));
       EXPECT_TRUE(t.send("A", t.login_id).starts_with(kNotFound)) << t.send("A", t.login_id);
     },
     {{"d1", "A", kNotFound}},
     {{"d1", "A", std::string(kFileMarkSecretNotFound)}}},
    {"ARenameMadeWhileTheEngineWasStoppedKeepsTheSecret",
     [](KeychainOwners& t) {
       t.close();
       fs::rename(t.repo() / "a" / (slugify(t.login_name()) + ".yaml"), t.repo() / "a" / "renamed.yaml");
       t.open("d1");
     },
     {{"d1", "A", "/A/login Bearer tok-d1"}},
     {}},
    {"ARenameMadeWhileTheEngineWasStoppedBesideABackupItSawKeepsTheSecretWithTheOriginal",
     [](KeychainOwners& t) {
       // A backup made in the shell while the engine ran: listed as a copy. Then, stopped,
       // the original renamed: the data folder follows it, and its entry with it.
       fs::copy_file(t.repo() / "a" / (slugify(t.login_name()) + ".yaml"), t.repo() / "a" / "login-bak.yaml");
       reload_collection_cache(*t.engine->collections);
       t.close();
       fs::rename(t.repo() / "a" / (slugify(t.login_name()) + ".yaml"), t.repo() / "a" / "renamed.yaml");
       t.open("d1");
     },
     {{"d1", "A", "/A/login Bearer tok-d1"}, {"d1", "A", kAnotherOwner, "-copy-login-bak"}},
     {{"d1", "A", std::string(kFileMarkOtherOwnerSecret), {"auth.bearer.token"}, "-copy-login-bak"}},
     {},
     [](KeychainOwners& t) {
       const auto entries =
           t.keychain->list(kVaultService, KeychainEntryFilter{t.token_entry(), std::nullopt}).value();
       ASSERT_EQ(entries.size(), 1u);
       EXPECT_EQ(entries[0].owner.file, "renamed.yaml");
     }},
    {"ARenameSeenWhileRunningIsFollowedByTheEntry",
     [](KeychainOwners& t) {
       fs::rename(t.repo() / "a" / (slugify(t.login_name()) + ".yaml"), t.repo() / "a" / "seen.yaml");
       reload_collection_cache(*t.engine->collections);
     },
     {{"d1", "A", "/A/login Bearer tok-d1"}},
     {},
     {},
     [](KeychainOwners& t) {
       const auto entries =
           t.keychain->list(kVaultService, KeychainEntryFilter{t.token_entry(), std::nullopt}).value();
       ASSERT_EQ(entries.size(), 1u);
       EXPECT_EQ(entries[0].owner.file, "seen.yaml");
     }},
    {"AMoveMadeInTheAppBesideABackupIsFollowedByTheEntryAndItsMarks",
     [](KeychainOwners& t) {
       // A backup made in the shell, then the original moved in the app: the entry follows
       // the moved file, and the listing marks what its send now reads.
       fs::copy_file(t.repo() / "a" / (slugify(t.login_name()) + ".yaml"), t.repo() / "a" / "login-bak.yaml");
       fs::create_directory(t.repo() / "a" / "moved");
       reload_collection_cache(*t.engine->collections);
       auto moved = move_request(t.engine->storage, *t.engine->collections, KeychainOwners::collection_id("A"), t.login_id,
                                 KeychainOwners::collection_id("A"), std::string("moved"));
       ASSERT_TRUE(moved) << moved.error().display();
     },
     {{"d1", "A", "/A/login Bearer tok-d1"}, {"d1", "A", kAnotherOwner, "-copy-login-bak"}},
     {{"d1", "A", std::string(kFileMarkOtherOwnerSecret), {"auth.bearer.token"}, "-copy-login-bak"}},
     {},
     [](KeychainOwners& t) {
       const auto entries =
           t.keychain->list(kVaultService, KeychainEntryFilter{t.token_entry(), std::nullopt}).value();
       ASSERT_EQ(entries.size(), 1u);
       EXPECT_EQ(entries[0].owner.file, "moved/" + slugify(t.login_name()) + ".yaml");
     }},
    {"ANamesakeOfAnotherRepositoryOpenedLaterTakesNoOldEntry",
     [](KeychainOwners& t) {
       // d1's entries are the last version's, without owners; the upgrade takes them.
       t.close();
       t.make_entries_ownerless("d1");
       t.upgrade("d1");
       // A colleague's repository holds a request of the same id, opened here later.
       write_file(t.repo() / "b" / "collection.yaml", "id: col-b\nname: B\nformat: yaml\n");
       write_file(t.repo() / "b" / "login.yaml",
                  fmt::format("id: {}\nname: Theirs\nurl: '{}'\nauth:\n  type: bearer\n  bearer:\n    token: "
                              "'$keychain:{}'\n",
                              t.login_id, t.url("/B/login"), t.token_entry()));
       t.create("B", "b");
       EXPECT_TRUE(t.reveal("B", t.login_id).starts_with(kAnotherOwner)) << t.reveal("B", t.login_id);
       // Its Replace stores its own, and neither deletes nor overwrites another's.
       t.replace_token("B", t.login_id, "tok-b");
       t.replace_token("B", t.login_id, "tok-b-2");
       // A second data folder that opens it reads nothing of the old entry either.
       t.open("d2");
       t.create("B", "b");
       EXPECT_TRUE(t.reveal("B", t.login_id).starts_with(kAnotherOwner));
     },
     {{"d1", "A", "/A/login Bearer tok-d1"}, {"d1", "B", "/B/login Bearer tok-b-2"}, {"d2", "B", kAnotherOwner}},
     {{"d2", "B", std::string(kFileMarkOtherOwnerSecret)}},
     {{"d1", "http://alice:p-d1@127.0.0.1:1"}},
     [](KeychainOwners& t) {
       // The entry that records no owner is still there, as it was.
       EXPECT_EQ(t.keychain->read(kVaultService, t.token_entry(), KeychainOwner{}).value_or(""), "tok-d1");
     }},
    {"TheLastVersionsTableOfOwnersKeepsAnOldEntryItsOwnersBesideACopyInAnotherCollection",
     [](KeychainOwners& t) {
       // A copy of Login's file in another collection, then the data folder as the version
       // whose table of owners knew whose the entry is.
       write_file(t.repo() / "b" / "collection.yaml", "id: col-b\nname: B\nformat: yaml\n");
       fs::copy_file(t.repo() / "a" / (slugify(t.login_name()) + ".yaml"), t.repo() / "b" / "login.yaml");
       t.create("B", "b");
       t.make_version_19("d1", {{t.token_entry(), "col-a"}});
       t.open("d1");
     },
     {{"d1", "A", "/A/login Bearer tok-d1"}, {"d1", "B", kAnotherOwner}},
     {{"d1", "B", std::string(kFileMarkOtherOwnerSecret)}},
     {{"d1", "http://alice:p-d1@127.0.0.1:1"}},
     [](KeychainOwners& t) {
       SQLite::Database db((t.data("d1") / "corvanite.db").string(), SQLite::OPEN_READONLY);
       EXPECT_FALSE(db.tableExists("keychain_owners"));
       EXPECT_EQ(db.execAndGet("SELECT count(*) FROM keychain_adoption").getInt(), 0);
       EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), kSchemaVersion);
     }},
    {"TwoDataFoldersThatSharedOldEntriesEachKeepTheirOwnThroughAReplaceAndAClearedProxy",
     [](KeychainOwners& t) {
       // d2 on the same checkout, both of the last version: one entry of each id, which
       // both read, with no owner.
       t.open("d2");
       t.create("A", "a");
       t.replace_token("A", t.login_id, "tok-d1");
       t.set_proxy_password("p-d1");
       t.close();
       t.make_entries_ownerless("d1");
       t.make_entries_ownerless("d2");
       t.upgrade("d1");
       t.upgrade("d2");
       // d1 replaces the token and clears its proxy password.
       t.open("d1");
       t.replace_token("A", t.login_id, "tok-d1-new");
       t.set_proxy_password("");
     },
     {{"d1", "A", "/A/login Bearer tok-d1-new"}, {"d2", "A", "/A/login Bearer tok-d1"}},
     {},
     {{"d1", "http://alice@127.0.0.1:1"}, {"d2", "http://alice:p-d1@127.0.0.1:1"}}},
    {"ACopiedDataFolderIsANewOneWithItsOwnCopies",
     [](KeychainOwners& t) {
       t.close();
       ASSERT_EQ(std::system(("cp -a '" + t.data("d1").string() + "' '" + t.data("d3").string() + "'").c_str()), 0);
       t.open("d3");
       EXPECT_NE(t.data_folder_id("d3"), t.data_folder_id("d1"));
       // A change in the copy leaves the original's, and one in the original the copy's.
       t.replace_token("A", t.login_id, "tok-d3");
       t.set_proxy_password("p-d3");
       t.open("d1");
       t.set_proxy_password("p-d1-new");
     },
     {{"d1", "A", "/A/login Bearer tok-d1"}, {"d3", "A", "/A/login Bearer tok-d3"}},
     {},
     {{"d1", "http://alice:p-d1-new@127.0.0.1:1"}, {"d3", "http://alice:p-d3@127.0.0.1:1"}}},
    {"AMovedDataFolderKeepsItsId",
     [](KeychainOwners& t) {
       const std::string before = t.data_folder_id("d1");
       t.close();
       fs::rename(t.data("d1"), t.data("d4"));
       t.open("d4");
       EXPECT_EQ(t.data_folder_id("d4"), before);
     },
     {{"d4", "A", "/A/login Bearer tok-d1"}},
     {},
     {{"d4", "http://alice:p-d1@127.0.0.1:1"}}},
    {"AMovedDataFolderWithALinkLeftAtItsOldPlaceKeepsItsId",
     [](KeychainOwners& t) {
       const std::string before = t.data_folder_id("d1");
       t.close();
       fs::rename(t.data("d1"), t.data("d4"));
       fs::create_directory_symlink(t.data("d4"), t.data("d1"));
       t.open("d4");
       EXPECT_EQ(t.data_folder_id("d4"), before);
     },
     {{"d4", "A", "/A/login Bearer tok-d1"}},
     {},
     {{"d4", "http://alice:p-d1@127.0.0.1:1"}}},
    {"ADeletedIdFileComesBackFromTheDatabase",
     [](KeychainOwners& t) {
       const std::string before = t.data_folder_id("d1");
       t.close();
       fs::remove(t.data("d1") / std::string(kDataFolderIdFileName));
       t.open("d1");
       EXPECT_EQ(t.data_folder_id("d1"), before);
     },
     {{"d1", "A", "/A/login Bearer tok-d1"}},
     {},
     {{"d1", "http://alice:p-d1@127.0.0.1:1"}}},
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

TEST_P(KeychainOwners, EachOwnerReadsItsOwnEntries) { run_row(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rows, KeychainOwners, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

// The same rows on the desktop's Secret Service (scripts/with-keyring), which finds items
// by the attributes they include; the request's name carries the process id so that its
// entries are this test's alone, and every entry of its data folders and ids goes after.
class KeychainOwnersOnKeyring : public KeychainOwners {
 protected:
  void SetUp() override {
    auto keyring = std::make_shared<SecretServiceStore>();
    CORVANITE_REQUIRE_TEST_KEYRING(*keyring);
    keychain = keyring;
    tag = fmt::format("{}-{}", ::getpid(), ++serial);
    KeychainOwners::SetUp();
  }
  void TearDown() override {
    KeychainOwners::TearDown();
    if (tag.empty()) return;
    std::vector<std::string> folders;
    for (const char* name : {"d1", "d2", "d3", "d4"}) {
      if (fs::exists(data(name) / std::string(kDataFolderIdFileName))) folders.push_back(data_folder_id(name));
    }
    const auto entries = keychain->list(kVaultService, {}).value_or(std::vector<KeychainEntry>{});
    for (const KeychainEntry& entry : entries) {
      const bool ours = entry.id.find(login_id) != std::string::npos ||
                        std::find(folders.begin(), folders.end(), entry.owner.data_folder) != folders.end();
      if (ours) (void)keychain->remove(kVaultService, entry.id, entry.owner);
    }
  }
  static inline int serial = 0;
};

TEST_P(KeychainOwnersOnKeyring, EachOwnerReadsItsOwnEntries) { run_row(GetParam()); }

// The global proxy password has one id for every data folder, and the rows that make
// entries without an owner would share it with other tests running on the session's
// keyring at once: those rows run on the in-memory store only.
std::vector<Row> keyring_rows() {
  std::vector<Row> rows;
  for (const Row& row : kRows) {
    if (row.name.find("Old") != std::string::npos || row.name.find("Namesake") != std::string::npos ||
        row.name.find("LastVersion") != std::string::npos) {
      continue;
    }
    rows.push_back(row);
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, KeychainOwnersOnKeyring, ::testing::ValuesIn(keyring_rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
}  // namespace corvanite::keychain_owners
