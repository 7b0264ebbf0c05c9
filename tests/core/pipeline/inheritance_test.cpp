// Requests inherit authentication and network settings from their folders and collection:
// collection folders laid out on disk, registered with the engine's store, and requests
// sent through the same road as the execute command, to loopback peers.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include <sqlite3.h>
#include <unistd.h>

#include <mutex>
#include <string_view>
#include <vector>

#include "core/pipeline/chain_run.h"
#include "core/engine.h"
#include "core/platform/secret_service_store.h"
#include "core/pipeline/execute.h"
#include "core/pipeline/inheritance.h"
#include "core/runtime/runtime.h"
#include "core/servers/local_server_registry.h"
#include "core/demo_servers/test_server/test_server.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/secret_vault.h"
#include "core/storage/settings.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/peer_process.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keyring.h"

namespace corvanite::pipeline {
namespace {

namespace fs = std::filesystem;
using corvanite::testing::EngineFixture;
using corvanite::testing::LoopbackServer;
using corvanite::testing::ServerMode;
using Files = std::vector<std::pair<std::string, std::string>>;

// The length counts the two bytes of "ok", and `Connection: close` tells the client that no second
// request will follow on the same connection.
const std::string kOkAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

//! A bearer section whose token is the keychain reference `id`.
std::string bearer_auth(const std::string& id) {
  // The section starts at column zero and ends with a newline, so callers can put it after `name:
  // ...` and append a `network:` section, as the team's manifest does. Auth and keychain id must
  // agree with the place it is written in: the id names its owner, and a reference to another
  // owner's secret is refused when sent.
  return fmt::format("auth:\n  type: bearer\n  bearer:\n    token: '$keychain:{}'\n", id);
}

//! A request file; without `extra` it inherits both auth and network settings.
std::string request_file(const std::string& id, const std::string& extra = "auth:\n  type: inherit\n") {
  // One id serves as id, name and URL path. The URL is only a placeholder: each test that sends
  // puts the address of its own peer into the tab first. Passing `extra` replaces the default auth
  // section as a whole, so a caller that adds only network settings has to write the auth section
  // again.
  return fmt::format("id: {}\nname: {}\nurl: 'http://127.0.0.1:9/{}'\n{}", id, id, id, extra);
}

// Tests write real manifests and request files, register them, and then look at three ends of the
// same road: the prepared tab, what the peer received, and what the history row keeps.
class Inheritance : public EngineFixture {
 protected:
  // Runs before the base fixture's destructor, so `engine` is still alive here. Tests that talk
  // only to a loopback peer may have no such server, hence the check.
  ~Inheritance() override {
    if (auto server = local_server(engine, kTestServerId)) stop_debug_server(*server);
  }

  //! Writes the files below a folder of its own and registers it as a collection.
  void add_collection(const std::string& id, const std::string& name, const Files& files) {
    // Each collection gets a folder named by its id, so several of them in one test do not mix
    // their files.
    const fs::path root = dir / "collections" / id;
    // A minimal manifest goes first, so that a collection given no manifest of its own can still
    // be registered. An entry "collection.yaml" in `files` is written afterwards to the same path
    // and takes its place; that entry must then repeat the id and name.
    corvanite::testing::write_file(root / "collection.yaml", fmt::format("id: {}\nname: {}\n", id, name));
    for (const auto& [path, text] : files) corvanite::testing::write_file(root / path, text);
    // Registration comes after all files are on disk. The assertion below leaves only this helper
    // when it fails: the calling test runs on, and its later lookups fail as well.
    auto registered = register_collection(*engine.collections, id, "ws-default", name, root, CollectionFormat::Yaml);
    ASSERT_TRUE(registered) << registered.error().message;
  }

  //! The team's collection: a bearer token on the collection and on folder `a`, network
  //! settings on the collection and on `a/b`, a folder `n` whose auth is `none`.
  void add_team_collection() {
    // Auth and network are looked up separately, each from the request's folder upwards. For
    // req-deep, `a/b/c` has neither, `a/b` passes auth on but gives 4000 ms, and `a` gives the
    // token. req-top takes the collection's token and 7000 ms; req-none stops at `n` for auth yet
    // still gets 7000 ms; req-own keeps its basic auth and 1500 ms. Folder `n/x` has no manifest
    // and is walked through.
    add_collection(
        "col-team", "Team API",
        {{"collection.yaml",
          "id: col-team\nname: Team API\n" + bearer_auth("auth:collection:col-team:bearer.token") +
              "network:\n  timeout_ms: 7000\n"},
         {"a/folder.yaml", "name: Alpha\n" + bearer_auth("auth:folder:col-team:a:bearer.token")},
         {"a/b/folder.yaml", "name: Beta\nauth:\n  type: inherit\nnetwork:\n  timeout_ms: 4000\n"},
         {"a/b/c/folder.yaml", "name: Gamma\n"},
         {"a/b/c/deep.yaml", request_file("req-deep")},
         {"a/b/c/own.yaml",
          request_file("req-own", "auth:\n  type: basic\n  basic: {username: u, password: p}\nnetwork:\n"
                                  "  timeout_ms: 1500\n")},
         {"n/folder.yaml", "name: Nothing\nauth:\n  type: none\n"},
         {"n/x/none.yaml", request_file("req-none")},
         {"top.yaml", request_file("req-top")}});
    // The files hold references only; the values are stored here under exactly those ids. The two
    // tokens differ, so a test can tell from the value alone which level it came from.
    ASSERT_TRUE(set_secret(storage().vault, "auth:collection:col-team:bearer.token", "collection-token"));
    ASSERT_TRUE(set_secret(storage().vault, "auth:folder:col-team:a:bearer.token", "folder-a-token"));
  }

  //! The tab of a saved request, as the editor opens it.
  RequestTabState saved_tab(const std::string& request_id) {
    // EXPECT is used because ASSERT cannot leave a function that returns a value. When the request
    // is missing, a blank tab with the same id is returned instead of reading an empty optional,
    // and the test is already marked as failed.
    auto saved = find_saved_request(*engine.collections, request_id);
    EXPECT_TRUE(saved) << request_id;
    return saved ? saved_request_to_tab(*saved) : new_request_tab(request_id, request_id);
  }

  //! The command's road: effective auth, stored chain values, preparation, the send.
  Result<HttpExecutionResult> send(RequestTabState tab) {
    // Blocks the test until the send has ended. The tab is taken by value, so a caller can change
    // its own copy and send it again.
    return corvanite::testing::run_sync(*engine.runtime,
                                        run_chained_request(engine, default_exec_scope(), std::move(tab), {}));
  }

  // `column` is pasted into the SQL as it is, so pass literal column names only. The highest rowid
  // is the row added last, which makes this meaningful right after a send and before the next one.
  std::string newest_history(const std::string& column) {
    return query_text("SELECT " + column + " FROM history_entries ORDER BY rowid DESC LIMIT 1");
  }
};

// Follows one token from the keychain through the folder `a` to the wire, then checks that the
// history copy of the headers no longer has it. The request lies two folders below the one that
// holds the token.
TEST_F(Inheritance, AFolderBearerTokenFromTheKeychainReachesTheServerAndIsMaskedInHistory) {
  add_team_collection();
  LoopbackServer server(ServerMode::Respond, kOkAnswer);
  RequestTabState tab = saved_tab("req-deep");
  tab.url = fmt::format("http://127.0.0.1:{}/me", server.port());
  tab.method = HttpMethod::Post;
  tab.body_mode = BodyMode::Raw;
  tab.raw_language = RawBodyLanguage::Text;
  // The body repeats the token's text on purpose, to show below that masking a header does not
  // rewrite what the user typed elsewhere.
  tab.body = "echo folder-a-token";
  auto result = send(tab);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status_code, 200);
  // Without this wait, `requests()[0]` could index an empty list.
  ASSERT_TRUE(server.wait_for_requests(1));
  std::string head = server.requests()[0];
  // Header names are case-insensitive, so the whole head is lowered before the search; that is why
  // the expected scheme is written `bearer`. The lambda takes unsigned char because `tolower` is
  // undefined for negative values.
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_NE(head.find("\r\nauthorization: bearer folder-a-token\r\n"), std::string::npos) << head;
  ASSERT_TRUE(result->auth);
  EXPECT_EQ(result->auth->scheme, "Bearer Token");
  // The source shows the name from the folder's manifest, "Alpha", not its path `a`.
  EXPECT_EQ(result->auth->source, "Folder \"Alpha\"");
  const std::string headers = newest_history("request_headers_json");
  EXPECT_EQ(headers.find("folder-a-token"), std::string::npos) << headers;
  // Both checks are needed: the absence of the token alone would also hold if the header had not
  // been recorded at all.
  EXPECT_NE(headers.find("<redacted by Corvanite auth>"), std::string::npos) << headers;
  // A token this short is masked where it was placed only: the body keeps what the user
  // typed into it.
  EXPECT_EQ(newest_history("request_body"), "echo folder-a-token");
}

// The same send with the token in the desktop's Secret Service (scripts/with-keyring).
TEST_F(Inheritance, OnlyARequestSavedInACollectionKeepsItsLatestResponseForChaining) {
  // Both tabs go to the same URL of the same server, so the one difference that counts is whether
  // the request id is saved in a collection.
  add_team_collection();
  LoopbackServer server(ServerMode::Respond, kOkAnswer);
  RequestTabState saved = saved_tab("req-top");
  saved.url = fmt::format("http://127.0.0.1:{}/saved", server.port());
  RequestTabState unsaved = new_request_tab("tab-unsaved", "Unsaved");
  unsaved.url = saved.url;
  for (const auto& tab : {saved, unsaved}) {
    auto result = send(tab);
    ASSERT_TRUE(result) << result.error().message;
  }
  // `group_concat` joins the ids of all rows into one string, so equality with one id proves that
  // there is one row. A row for the unsaved tab would add `tab-unsaved` after a comma.
  EXPECT_EQ(query_text("SELECT group_concat(request_id) FROM chain_responses"), "req-top");
}

//! The connection's statements and commits in their order, as the lane makes them.
struct StatementsAndCommits {
  // SQLite calls the hooks on whichever thread runs the statement, so additions are made under the
  // lock. The test reads `events` without it, after the hooks are taken off.
  std::mutex mutex;
  std::vector<std::string> events;
  void add(std::string event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
  }
};

// For a statement event SQLite passes the prepared statement as the third argument. `sqlite3_sql`
// gives its text with the placeholders unfilled, so events can be matched by how the SQL begins.
// The check keeps a null text from being made into a string.
int note_statement_of_send(unsigned, void* seen, void* statement, void*) {
  if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement))) static_cast<StatementsAndCommits*>(seen)->add(sql);
  return 0;
}

// The result must be 0: any other value from a commit hook makes SQLite turn the commit into a
// rollback, and the test would change what it observes.
int note_commit_of_send(void* seen) {
  static_cast<StatementsAndCommits*>(seen)->add("(commit)");
  return 0;
}

// A saved request's latest response and its history row are one commit: a reply is never
// recorded half.
TEST_F(Inheritance, ASavedRequestsLatestResponseAndHistoryRowShareOneCommit) {
  // Records the order of statements and commits during one send, then looks for a commit between
  // the two inserts. Reading the tables afterwards could not show this, since both rows would be
  // there either way.
  add_team_collection();
  LoopbackServer server(ServerMode::Respond, kOkAnswer);
  RequestTabState saved = saved_tab("req-top");
  saved.url = fmt::format("http://127.0.0.1:{}/saved", server.port());
  StatementsAndCommits seen;
  // Puts both hooks on the engine's connection, or takes them off. The guard holds the database
  // only while the lambda runs, so the send that follows can lock it.
  const auto watch = [&](bool on) {
    auto guard = lock_db(storage()).value();
    // A mask of 0 with a null callback turns tracing off.
    sqlite3_trace_v2(guard.db().getHandle(), on ? SQLITE_TRACE_STMT : 0, on ? &note_statement_of_send : nullptr,
                     on ? &seen : nullptr);
    sqlite3_commit_hook(guard.db().getHandle(), on ? &note_commit_of_send : nullptr, on ? &seen : nullptr);
  };
  watch(true);
  auto result = send(saved);
  // The hooks point at the local `seen`, so they come off before the first assertion that could
  // leave the test. Otherwise a failed send would let later statements write into a destroyed
  // object.
  watch(false);
  ASSERT_TRUE(result) << result.error().message;
  // Finds the first event that begins with the prefix, or the end of the list when there is none;
  // the two assertions below rule that out before the iterators are compared.
  const auto at = [&](std::string_view prefix) {
    return std::find_if(seen.events.begin(), seen.events.end(),
                        [&](const std::string& event) { return event.starts_with(prefix); });
  };
  const auto latest = at("INSERT INTO chain_responses");
  // The space and bracket after the name keep a longer table name with the same beginning from
  // matching.
  const auto row = at("INSERT INTO history_entries (");
  ASSERT_NE(latest, seen.events.end());
  ASSERT_NE(row, seen.events.end());
  // Which insert comes first is left open; only what lies between them matters. With insert,
  // insert, (commit) the search below finds nothing and returns `second`. With insert, (commit),
  // insert, (commit) it stops at the first commit and the test fails.
  const auto first = std::min(latest, row);
  const auto second = std::max(latest, row);
  EXPECT_EQ(std::find(first, second, "(commit)"), second) << "a commit between the two writes";
  // A commit must also follow the second insert, so two writes that were never committed do not
  // pass.
  EXPECT_NE(std::find(second, seen.events.end(), "(commit)"), seen.events.end());
  EXPECT_EQ(query_text("SELECT group_concat(request_id) FROM chain_responses"), "req-top");
  EXPECT_EQ(newest_history("url"), saved.url);
}

// Builds an engine of its own, because the credential store is chosen when the engine is made. The
// rest follows the folder token test, with the value read from the desktop's keyring.
TEST(InheritanceKeyring, AFolderBearerTokenIsReadFromTheRealKeyring) {
  auto keyring = std::make_shared<SecretServiceStore>();
  CORVANITE_REQUIRE_TEST_KEYRING(*keyring);
  corvanite::testing::TempDir dir;
  auto engine =
      new_core_engine({.data_dir = dir.path(), .credential_store = keyring, .runtime = {}, .debug_server_port = 0});
  ASSERT_TRUE(engine) << engine.error().message;
  const fs::path root = dir / "keyring-team";
  corvanite::testing::write_file(root / "collection.yaml", "id: col-keyring\nname: Keyring Team\n");
  corvanite::testing::write_file(root / "a/folder.yaml",
                                 "name: Alpha\n" + bearer_auth("auth:folder:col-keyring:a:bearer.token"));
  // `a/b` has no manifest here, so the token is found one folder further up.
  corvanite::testing::write_file(root / "a/b/r.yaml", request_file("req-keyring"));
  ASSERT_TRUE(register_collection(*engine->collections, "col-keyring", "ws-default", "Keyring Team", root,
                                  CollectionFormat::Yaml));
  // The process id makes the value this run's own: an entry left by an earlier run could not make
  // the test pass.
  const std::string token = fmt::format("keyring-token-{}", ::getpid());
  ASSERT_TRUE(set_secret(engine->storage.vault, "auth:folder:col-keyring:a:bearer.token", token));

  LoopbackServer server(ServerMode::Respond, kOkAnswer);
  RequestTabState tab = saved_request_to_tab(find_saved_request(*engine->collections, "req-keyring").value());
  tab.url = fmt::format("http://127.0.0.1:{}/me", server.port());
  auto result = corvanite::testing::run_sync(*engine->runtime,
                                             run_chained_request(*engine, default_exec_scope(), std::move(tab), {}));
  // Deleted before the result is looked at, so that a failed send does not leave the entry in the
  // real keyring.
  delete_secret(engine->storage.vault, "auth:folder:col-keyring:a:bearer.token");
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_TRUE(server.wait_for_requests(1));
  // The line end is part of the search, so a header with anything after the token does not match.
  EXPECT_NE(server.requests()[0].find("Bearer " + token + "\r\n"), std::string::npos) << server.requests()[0];
  ASSERT_TRUE(result->auth);
  EXPECT_EQ(result->auth->source, "Folder \"Alpha\"");
}

// Each case is checked twice: on the tab that `prepare_request` returns, and on the result of
// sending the same tab. Both have to name the same source.
TEST_F(Inheritance, SettingsComeFromTheNearestFolderThenTheCollectionThenTheDefaults) {
  engine.servers->add(new_debug_server_slot(engine.runtime, 0));
  // The slot is made with port 0, so the port to use is the one `ensure_debug_server` returns.
  const std::uint16_t port = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  add_team_collection();
  add_collection("col-side", "Side", {{"collection.yaml", "id: col-side\nname: Side\nauth:\n  type: inherit\n"},
                                      {"side.yaml", request_file("req-side")}});
  // Keeps the saved request's id and changes only the collection id, to show that an id naming no
  // collection, or none at all, falls back to a search by request id.
  auto tab_of = [&](const std::string& id, std::optional<std::string> collection_id) {
    RequestTabState tab = saved_tab(id);
    tab.collection_id = std::move(collection_id);
    return tab;
  };
  RequestTabState loose = new_request_tab("tab-loose", "Loose");
  loose.network_inherit = true;
  RequestTabState unsaved_in_team = new_request_tab("tab-new", "New");
  unsaved_in_team.network_inherit = true;
  unsaved_in_team.collection_id = "col-team";

  // `token` stays empty for cases that end in basic auth or no auth. The source strings carry the
  // kind of level as well as its name, so a folder and a collection cannot be confused.
  struct Case {
    std::string what;
    RequestTabState tab;
    std::string auth_source, auth_scheme, token, network_source;
    std::uint32_t timeout_ms;
  };
  const std::vector<Case> cases{
      {"a/b/c walks past Gamma (nothing) and Beta (auth inherit) to Alpha; network from Beta", saved_tab("req-deep"),
       "Folder \"Alpha\"", "Bearer Token", "folder-a-token", "Folder \"Beta\"", 4000},
      {"a request at the top takes the collection's", saved_tab("req-top"), "Collection \"Team API\"", "Bearer Token",
       "collection-token", "Collection \"Team API\"", 7000},
      {"a folder whose auth is none stops the walk with its label", saved_tab("req-none"), "Folder \"Nothing\"",
       "No Auth", "", "Collection \"Team API\"", 7000},
      {"own settings stay, even inside folders that have some", saved_tab("req-own"), "Request", "Basic Auth", "",
       "Request", 1500},
      {"a collection id that names no collection: found by the request id", tab_of("req-deep", "col-gone"),
       "Folder \"Alpha\"", "Bearer Token", "folder-a-token", "Folder \"Beta\"", 4000},
      {"no collection id: found by the request id", tab_of("req-deep", std::nullopt), "Folder \"Alpha\"",
       "Bearer Token", "folder-a-token", "Folder \"Beta\"", 4000},
      {"in a collection but not saved there: the walk starts at the collection", unsaved_in_team,
       "Collection \"Team API\"", "Bearer Token", "collection-token", "Collection \"Team API\"", 7000},
      {"a collection whose auth is inherit and has no network: None and Global", saved_tab("req-side"), "None",
       "No Auth", "", "Global", 30000},
      {"in no collection: None and Global", loose, "None", "No Auth", "", "Global", 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto prepared = prepare_request(engine, c.tab);
    ASSERT_TRUE(prepared) << prepared.error().message;
    EXPECT_EQ(prepared->auth_source, c.auth_source);
    EXPECT_EQ(prepared->auth_scheme, c.auth_scheme);
    // The prepared tab holds the value from the vault, no longer the `$keychain:` reference.
    EXPECT_EQ(prepared->tab.auth.bearer.token, c.token);
    EXPECT_EQ(prepared->network_source, c.network_source);
    EXPECT_EQ(prepared->tab.network.timeout_ms, c.timeout_ms);
    // The settings found are now the tab's own; with the flag still set, they would count as yet
    // to be inherited.
    EXPECT_FALSE(prepared->tab.network_inherit);
    // The send reports the same source.
    RequestTabState sent = c.tab;
    sent.url = fmt::format("http://127.0.0.1:{}/__debug/fast-ok", port);
    auto result = send(sent);
    ASSERT_TRUE(result) << result.error().message;
    // A send without auth reports nothing, although preparation still names where the walk ended,
    // such as Folder "Nothing".
    if (c.auth_scheme == "No Auth") {
      EXPECT_FALSE(result->auth);
    } else {
      ASSERT_TRUE(result->auth);
      EXPECT_EQ(result->auth->source, c.auth_source);
      EXPECT_EQ(result->auth->scheme, c.auth_scheme);
    }
  }
}

// Summaries built in memory hold what a folder scan never produces: a start path whose
// folders are missing, and an auth section kept with type inherit.
TEST(InheritanceWalk, MissingFoldersAndInheritSectionsArePassedOver) {
  // The walk starts at `a/b/c/d`. `d` and `b` are not in the list, `a/b/c` says inherit, and so
  // basic auth and 99 ms both come from `a`. The empty collection in front shows that the search
  // goes on to the one holding the request.
  CollectionSummary first;
  first.id = "c1";
  first.name = "First";
  CollectionSummary team;
  team.id = "c2";
  team.name = "Team";
  AuthConfig inherit;
  inherit.type = AuthType::Inherit;
  AuthConfig basic;
  basic.type = AuthType::Basic;
  NetworkSettings slow;
  slow.timeout_ms = 99;
  team.folders = {{"f-a", "A", "a", slow, basic}, {"f-abc", "ABC", "a/b/c", std::nullopt, inherit}};
  team.auth = inherit;
  SavedRequestItem saved;
  saved.id = "r";
  saved.folder_path = "a/b/c/d";
  team.requests = {saved};
  const std::vector<CollectionSummary> list{first, team};

  RequestTabState tab = new_request_tab("r", "R");
  const TabLocation location = locate_tab(list, tab);
  // The location points into the caller's list instead of holding a copy, so the list has to
  // outlive it.
  ASSERT_EQ(location.collection, &list[1]);
  EXPECT_EQ(location.folder_path, "a/b/c/d");
  auto auth = inherited_auth(list, tab);
  ASSERT_TRUE(auth);
  EXPECT_EQ(auth->value.type, AuthType::Basic);
  EXPECT_EQ(auth->source, "Folder \"A\"");
  // The owner is the folder where the section was found, not the request that inherits it.
  // Keychain ids are checked against this scope, so an inherited section may name its own folder's
  // secrets.
  EXPECT_EQ(auth_secret_scope(auth->owner), "folder:c2:a");
  auto network = inherited_network(list, tab);
  ASSERT_TRUE(network);
  EXPECT_EQ(network->value.timeout_ms, 99u);

  // `list` holds copies and does not see this change, hence the second list. The request still
  // names `a/b/c/d`, but now only the collection is left to ask.
  team.folders.clear();
  const std::vector<CollectionSummary> bare{team};
  EXPECT_FALSE(inherited_auth(bare, tab)) << "a collection auth of type inherit counts as none";
  EXPECT_FALSE(inherited_network(bare, tab));
  // With neither a collection id nor a saved request id to go by, the search ends with null.
  tab.id = "nowhere";
  EXPECT_EQ(find_tab_collection(bare, tab), nullptr);
}

// The same variable is set globally and for the collection, so the value in the final URL tells
// which scope was used.
TEST_F(Inheritance, ATabWithoutCollectionIdGetsTheVariablesOfTheCollectionHoldingItsId) {
  engine.servers->add(new_debug_server_slot(engine.runtime, 0));
  const std::uint16_t port = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  add_collection("col-vars", "Vars", {{"r.yaml", request_file("req-vars")}});
  ASSERT_TRUE(write_variables_setting(storage(), "scripting.collection_vars.col-vars", {{"who", "collection"}}));
  ASSERT_TRUE(write_variables_setting(storage(), "scripting.globals", {{"who", "global"}}));
  RequestTabState tab = saved_tab("req-vars");
  tab.collection_id.reset();
  ASSERT_EQ(find_tab_collection(*engine.collections, tab).value_or(CollectionSummary{}).id, "col-vars");
  // In a format string each pair of braces gives one, so the tab's URL contains `{{who}}`.
  tab.url = fmt::format("http://127.0.0.1:{}/__debug/fast-ok?who={{{{who}}}}", port);
  auto result = send(tab);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_NE(result->final_url.find("who=collection"), std::string::npos) << result->final_url;
}

// The server waits 2000 ms and the folder allows 200. Under the default of 30000 ms the reply
// would arrive and the send would succeed, so the error and the 200 in its message show that the
// folder's value was applied.
TEST_F(Inheritance, AFolderTimeoutAppliesToTheSend) {
  engine.servers->add(new_debug_server_slot(engine.runtime, 0));
  const std::uint16_t port = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  add_collection("col-slow", "Slow", {{"slow/folder.yaml", "name: Slow\nnetwork:\n  timeout_ms: 200\n"},
                                      {"slow/wait.yaml", request_file("req-wait")}});
  RequestTabState tab = saved_tab("req-wait");
  tab.url = fmt::format("http://127.0.0.1:{}/__debug/fast-ok?delay_ms=2000", port);
  auto result = send(tab);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, CoreErrorKind::NetworkError);
  EXPECT_EQ(result.error().message, "Request timed out after 200 ms");
}

// Inherited sections that name secrets of another owner: the folders are listed with those
// fields marked (never read for them), and a tab that still carries such a section, or
// inherits one, is refused when sent, before anything is read or sent.
TEST_F(Inheritance, ForeignKeychainReferencesAreRefusedBeforeAnythingIsSent) {
  // The named secrets really exist, so the refusals below cannot come from a missing entry.
  ASSERT_TRUE(set_secret(storage().vault, "env:env-prod:TOKEN", "production-token"));
  ASSERT_TRUE(set_secret(storage().vault, "auth:collection:col-other:bearer.token", "other-token"));
  add_collection("col-other", "Other", {});
  add_collection("col-evil", "Evil",
                 {{"env/folder.yaml", "name: Env\n" + bearer_auth("env:env-prod:TOKEN")},
                  {"env/r.yaml", request_file("req-env")},
                  {"other/folder.yaml", "name: Other\n" + bearer_auth("auth:collection:col-other:bearer.token")},
                  {"other/r.yaml", request_file("req-foreign")},
                  {"own/r.yaml", request_file("req-own-env", bearer_auth("env:env-prod:TOKEN"))},
                  {"cert/folder.yaml",
                   "name: Cert\nnetwork:\n  client_cert_passphrase: '$keychain:env:env-prod:TOKEN'\n"},
                  {"cert/r.yaml", request_file("req-cert")}});
  const CollectionSummary evil = find_collection(*engine.collections, "col-evil").value();
  // A foreign reference marks a file but does not drop it: all four folders and all four requests
  // are still listed.
  EXPECT_TRUE(evil.unreadable_files.empty());
  std::vector<std::string> marked;
  for (const auto& mark : evil.marked_files) {
    // Folder and request id are joined by spaces even when one is empty. A folder's mark therefore
    // has two spaces before its message, and a request's mark begins with one.
    marked.push_back(mark.folder_path.value_or("") + " " + mark.request_id.value_or("") + " " + mark.message);
  }
  const std::string not_read = " names a secret that belongs to another owner: it is not read or sent here; Replace "
                               "it with a value of its own";
  EXPECT_EQ(marked, (std::vector<std::string>{
                        "cert  Network field 'client_cert_passphrase'" + not_read,
                        "env  Auth field 'bearer.token'" + not_read,
                        "other  Auth field 'bearer.token'" + not_read,
                        " req-own-env Auth field 'bearer.token'" + not_read,
                    }));
  std::vector<std::string> folders;
  for (const auto& folder : evil.folders) folders.push_back(folder.relative_path);
  // `own` has no manifest of its own and is listed because it holds a request.
  EXPECT_EQ(folders, (std::vector<std::string>{"cert", "env", "other", "own"}));
  EXPECT_EQ(evil.requests.size(), 4u);
  const std::string refusal = "refers to a secret that belongs to another owner: ";

  LoopbackServer server(ServerMode::Respond, kOkAnswer);
  RequestTabState own_env = new_request_tab("req-own-env", "Own");
  own_env.collection_id = "col-evil";
  own_env.auth.type = AuthType::Bearer;
  own_env.auth.bearer.token = "$keychain:env:env-prod:TOKEN";
  RequestTabState cert = new_request_tab("req-cert", "Cert");
  cert.collection_id = "col-evil";
  cert.network_inherit = false;
  // This entry belongs to folder `cert` of the same collection, but the tab carries the section as
  // its own. Being in the same collection is not enough: the owner must be the level that holds
  // the section.
  cert.network.client_cert_passphrase = "$keychain:netcert:folder:col-evil:cert";
  struct Case {
    RequestTabState tab;
    std::string message;
  };
  // `c` is a copy because the elements of a braced list are const and the URL has to be set for
  // each.
  for (Case c : {Case{own_env, "Auth field 'bearer.token' " + refusal + "'$keychain:env:env-prod:TOKEN'"},
                 Case{cert, "Network field 'client_cert_passphrase' " + refusal +
                                "'$keychain:netcert:folder:col-evil:cert'"},
                 // Listed requests that inherit a marked folder's section.
                 Case{saved_tab("req-env"), "Auth field 'bearer.token' " + refusal + "'$keychain:env:env-prod:TOKEN'"},
                 Case{saved_tab("req-foreign"),
                      "Auth field 'bearer.token' " + refusal + "'$keychain:auth:collection:col-other:bearer.token'"},
                 Case{saved_tab("req-cert"),
                      "Network field 'client_cert_passphrase' " + refusal + "'$keychain:env:env-prod:TOKEN'"}}) {
    c.tab.url = fmt::format("http://127.0.0.1:{}/", server.port());
    auto result = send(c.tab);
    ASSERT_FALSE(result) << c.tab.id;
    EXPECT_EQ(result.error().kind, CoreErrorKind::SecretVaultError);
    EXPECT_EQ(result.error().message, c.message);
  }
  // Checked once after all the cases: not one of them reached the server.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Inheritance, AnInheritedProxyPasswordReachesTheProxyAndIsMaskedInHistory) {
  const std::string tinyproxy = corvanite::testing::find_program("tinyproxy");
  if (tinyproxy.empty()) GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps installs tinyproxy-bin)";
  engine.servers->add(new_debug_server_slot(engine.runtime, 0));
  const std::uint16_t port = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  corvanite::testing::TempDir proxy_dir;
  const std::uint16_t proxy_port = corvanite::testing::free_tcp_port();
  // The temporary stream is closed at the end of this statement, so the configuration is complete
  // on disk before the proxy starts.
  std::ofstream(proxy_dir / "tinyproxy.conf")
      << "Port " << proxy_port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 4\nAllow 127.0.0.1\n"
      << "User nobody\nGroup nogroup\nDisableViaHeader Yes\nBasicAuth alice proxy-pass-word-long\n";
  corvanite::testing::PeerProcess proxy({tinyproxy, "-d", "-c", (proxy_dir / "tinyproxy.conf").string()},
                                        (proxy_dir / "tinyproxy.log").string());
  ASSERT_TRUE(corvanite::testing::PeerProcess::wait_for_tcp(proxy_port));
  // The reference stands in the password part of the URL, so its `$` and colons are
  // percent-encoded; a bare colon there would be read as a separator. Decoded, it is the id under
  // which the password is stored below.
  add_collection("col-proxy", "Proxied",
                 {{"collection.yaml",
                   fmt::format("id: col-proxy\nname: Proxied\nnetwork:\n  proxy_mode: http\n"
                               "  proxy_url: 'http://alice:%24keychain%3Anetproxy%3Acollection%3Acol-proxy@"
                               "127.0.0.1:{}'\n",
                               proxy_port)},
                  {"r.yaml", request_file("req-proxied")}});
  ASSERT_TRUE(set_secret(storage().vault, "netproxy:collection:col-proxy", "proxy-pass-word-long"));
  RequestTabState tab = saved_tab("req-proxied");
  tab.url = fmt::format("http://127.0.0.1:{}/__debug/fast-ok", port);
  // An ordinary header repeats the password, so the history check covers text that no proxy
  // setting placed there. Unlike the short token in the first test, this value is masked wherever
  // it occurs.
  tab.headers = {{"h1", "X-Note", "proxy-pass-word-long", "", true}};
  auto result = send(tab);
  ASSERT_TRUE(result) << result.error().message;
  // The proxy demands basic auth, and would answer 407 if the password had not arrived.
  EXPECT_EQ(result->status_code, 200);
  const std::string headers = newest_history("request_headers_json");
  EXPECT_EQ(headers.find("proxy-pass-word-long"), std::string::npos) << headers;
}

// TLS peers: openssl s_server with certificates made at run time by the openssl CLI.
class InheritedTls : public Inheritance {
 protected:
  void SetUp() override {
    if (corvanite::testing::find_program("openssl").empty()) GTEST_SKIP() << "openssl is not installed";
    // One CA signs the server and client certificates, while `self.pem` is signed by itself and
    // trusted by nobody. `set -e` stops at the first failing command, and the output goes to
    // gen.log, which the assertion below prints.
    const std::string script = R"(set -e
exec > gen.log 2>&1
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj "/CN=Inherit Test CA"
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > leaf.ext
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out server.csr -subj "/CN=localhost"
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 20 -extfile leaf.ext
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout self.key -out self.pem -days 5 \
  -subj "/CN=localhost" -addext subjectAltName=DNS:localhost
openssl req -newkey rsa:2048 -nodes -keyout client.key -out client.csr -subj "/CN=client"
openssl x509 -req -in client.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out client.pem -days 20
openssl pkcs12 -export -in client.pem -inkey client.key -passout pass:p12-pass-word-long -out client.p12
echo hello > index.html
)";
    std::ofstream(certs / "gen.sh") << script;
    ASSERT_TRUE(corvanite::testing::run_shell("cd '" + certs.string() + "' && bash gen.sh"))
        << corvanite::testing::read_file_bytes(certs / "gen.log");
  }

  //! s_server answering with files of the certificate folder; stopped with the test.
  std::uint16_t start_server(const std::string& cert, const std::string& key, std::vector<std::string> extra = {}) {
    const std::uint16_t port = corvanite::testing::free_tcp_port();
    // `-WWW` serves files from the process's working folder. That is why the certificate folder is
    // passed to the process and why the script writes index.html there.
    std::vector<std::string> argv{corvanite::testing::find_program("openssl"), "s_server", "-accept",
                                  fmt::format("127.0.0.1:{}", port), "-cert", path(cert), "-key", path(key), "-WWW",
                                  "-quiet"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // One server is held at a time; a second call in the same test would replace the first.
    server_ = std::make_unique<corvanite::testing::PeerProcess>(argv, path("s_server.log"), certs);
    EXPECT_TRUE(corvanite::testing::PeerProcess::wait_for_tcp(port)) << "s_server did not start";
    return port;
  }
  std::string path(const std::string& name) const { return (certs / name).string(); }

  // The order of these members matters. `certs` is initialised from `cert_dir`, and members are
  // destroyed in reverse, so the server is gone before the folder it works in.
  corvanite::testing::TempDir cert_dir;
  fs::path certs = cert_dir.path();
  std::unique_ptr<corvanite::testing::PeerProcess> server_;
};

TEST_F(InheritedTls, ACollectionThatAllowsInsecureTlsReachesASelfSignedServer) {
  add_collection("col-lab", "Lab",
                 {{"collection.yaml",
                   "id: col-lab\nname: Lab\nnetwork:\n  allow_insecure_tls: true\n  http_version: http1\n"},
                  {"probe.yaml", request_file("req-probe")}});
  const std::uint16_t port = start_server("self.pem", "self.key");
  RequestTabState inside = saved_tab("req-probe");
  inside.url = fmt::format("https://localhost:{}/index.html", port);
  auto reached = send(inside);
  ASSERT_TRUE(reached) << reached.error().message;
  EXPECT_EQ(reached->status_code, 200);
  ASSERT_TRUE(reached->tls);
  EXPECT_TRUE(reached->tls->insecure_mode);

  // The same address is asked from outside the collection. The refusal shows that the permission
  // stays with the collection's requests and does not carry over from the send just made.
  RequestTabState outside = new_request_tab("tab-outside", "Outside");
  outside.network_inherit = true;
  outside.url = inside.url;
  auto refused = send(outside);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::TlsError);
  EXPECT_EQ(refused.error().message,
            "TLS certificate is not trusted: unknown issuer (self-signed or missing intermediate). Add the CA in "
            "Network settings or enable 'Allow insecure TLS' [localhost]");
}

TEST_F(InheritedTls, AFolderClientCertificateWithAKeychainPassphraseCompletesMutualTls) {
  add_collection("col-mtls", "Mutual",
                 {{"partner/folder.yaml",
                   fmt::format("name: Partner\nnetwork:\n  ca_bundle_path: '{}'\n  client_cert_path: '{}'\n"
                               "  client_cert_passphrase: '$keychain:netcert:folder:col-mtls:partner'\n"
                               "  http_version: http1\n",
                               path("ca.pem"), path("client.p12"))},
                  {"partner/hello.yaml", request_file("req-hello")}});
  ASSERT_TRUE(set_secret(storage().vault, "netcert:folder:col-mtls:partner", "p12-pass-word-long"));
  // The capital `-Verify` makes a client certificate mandatory, so a 200 means that the passphrase
  // opened the PKCS#12 file and its certificate was presented.
  const std::uint16_t port = start_server("server.pem", "server.key", {"-Verify", "1", "-CAfile", path("ca.pem")});
  RequestTabState tab = saved_tab("req-hello");
  tab.url = fmt::format("https://localhost:{}/index.html", port);
  // Repeats the passphrase in an ordinary header, for the history check below.
  tab.headers = {{"h1", "X-Note", "p12-pass-word-long", "", true}};
  auto result = send(tab);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status_code, 200);
  ASSERT_TRUE(result->tls);
  // The certificate verifies because the folder's `ca_bundle_path` names the test CA; nothing here
  // allows insecure TLS.
  EXPECT_TRUE(result->tls->verified);
  // The passphrase read just before the send is one of its known secrets: long enough to
  // be told from words, it is masked in the history copy wherever it appears.
  const std::string headers = newest_history("request_headers_json");
  EXPECT_EQ(headers.find("p12-pass-word-long"), std::string::npos) << headers;

  // Without the keychain entry the send ends with the passphrase's own error.
  delete_secret(storage().vault, "netcert:folder:col-mtls:partner");
  // The first send received a copy, so this is the same tab with only the keychain entry gone. The
  // passphrase is therefore looked up anew for each send.
  auto missing = send(tab);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CoreErrorKind::SecretVaultError);
  EXPECT_TRUE(missing.error().message.starts_with("Client certificate passphrase is not available in the OS keychain"))
      << missing.error().message;
}

}  // namespace
}  // namespace corvanite::pipeline
