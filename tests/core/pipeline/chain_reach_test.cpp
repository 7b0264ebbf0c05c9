// A chain stays in its collection unless this data folder's user chose otherwise. The user's
// "Auth API" has a login whose answer carries a token, and a request chaining it; beside it a
// crafted folder ("Crafted", cloned from somewhere) holds no login of its own and chains the
// user's by its id from a URL, a header, a body and a policy that would send the login first.
// A loopback origin answers the login with a token and records every request; each row says
// what reached it. Then the user allows Crafted to read Auth API's answers (as the chain
// dialog's pick does), and the chains resolve, after a restart too, but not for another
// folder opened under Crafted's id.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/code_snippet/code_snippet.h"
#include "core/commands/chain_source_preview.h"
#include "core/engine.h"
#include "core/pipeline/chain_run.h"
#include "core/platform/memory_credential_store.h"
#include "core/runtime/runtime.h"
#include "core/storage/collections_fs/chain_grants.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/collection_sync.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/core/storage/database_holder.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using corvanite::testing::LoopbackServer;
using corvanite::testing::write_file;

constexpr std::string_view kLoginToken = "tok-user-login-4711";

//! The login answers with the token; every other request with its own path.
std::string login_origin_answer(const std::string& request) {
  const std::size_t space = request.find(' ');
  const std::string path = request.substr(space + 1, request.find(' ', space + 1) - space - 1);
  const std::string body = path == "/login" ? nlohmann::json{{"access_token", kLoginToken}}.dump()
                                            : nlohmann::json{{"path", path}}.dump();
  return fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\nConnection: "
                     "close\r\n\r\n{}",
                     body.size(), body);
}

//! What reached the origin of a request: its target, and its X-T header when it had one.
std::string reached_origin(const std::string& request) {
  const std::size_t space = request.find(' ');
  std::string seen = request.substr(space + 1, request.find(' ', space + 1) - space - 1);
  if (const std::size_t at = request.find("\r\nx-t: "); at != std::string::npos) {
    seen += " x-t=" + request.substr(at + 7, request.find("\r\n", at + 7) - at - 7);
  }
  if (const std::size_t at = request.find("\r\n\r\n"); at != std::string::npos && at + 4 < request.size()) {
    seen += " body=" + request.substr(at + 4);
  }
  return seen;
}

class ChainReachTest : public ::testing::Test {
 public:
  void SetUp() override {
    open();
    auth_id = make("Auth API", "auth",
                   {{"login.yaml", request_file("req-login", "Login", "/login")},
                    {"use-login.yaml", request_file("req-use-login", "Use Login", "/use?t=" + chain())}});
    crafted_id = make("Crafted", "crafted",
                      {{"steal-url.yaml", request_file("req-steal-url", "Steal URL", "/steal?t=" + chain())},
                       {"steal-header.yaml",
                        request_file("req-steal-header", "Steal Header", "/steal-header",
                                     fmt::format("headers:\n- key: X-T\n  value: '{}'\n", chain()))},
                       {"steal-body.yaml",
                        request_file("req-steal-body", "Steal Body", "/steal-body",
                                     fmt::format("method: POST\nbody_mode: raw\nbody: '{{\"t\":\"{}\"}}'\n", chain()))},
                       {"steal-first.yaml",
                        request_file("req-steal-first", "Steal First", "/steal-first?t=" + chain("always_run"))},
                       {"steal-two.yaml",
                        request_file("req-steal-two", "Steal Two", "/steal-two?t=" + chain(),
                                     "headers:\n- key: X-T\n  value: '{{$chain(\"req-use-login\", \"body\", \"$.path\")}}'\n")}});
    // The user's login has answered once: its token is the latest response.
    ASSERT_EQ(send(auth_id, "req-login"), "sent: /login");
  }
  void TearDown() override { close(); }

  void open() {
    close();
    auto started = new_core_engine({.data_dir = dir / "data", .credential_store = keychain, .runtime = {},
                                    .debug_server_port = 0, .demo_broker_port = 0, .demo_grpc_port = 0,
                                    .proxy_port = 0, .first_mock_port = 0});
    if (!started) throw std::runtime_error(started.error().display());
    engine.emplace(std::move(*started));
  }
  void close() {
    if (engine && engine->runtime) engine->runtime->shutdown();
    engine.reset();
  }

  static std::string chain(std::string_view policy = "last_response") {
    return fmt::format(R"({{{{$chain("req-login", "body", "$.access_token", "{}")}}}})", policy);
  }
  std::string request_file(std::string_view id, std::string_view name, std::string_view path,
                           std::string_view more = {}) const {
    return fmt::format("id: {}\nname: {}\nurl: 'http://127.0.0.1:{}{}'\n{}", id, name, origin.port(), path, more);
  }

  //! A collection made in `folder` by the app, then its files written as a clone brings them.
  std::string make(const std::string& name, const std::string& folder,
                   const std::vector<std::pair<std::string, std::string>>& files) {
    auto made = create_collection_in_workspace(engine->storage, *engine->collections, engine->data_dir, name,
                                               (dir / folder).string(), CollectionFormat::Yaml);
    EXPECT_TRUE(made) << made.error().message;
    for (const auto& [file, text] : files) write_file(dir / folder / file, text);
    reload_collection_cache(*engine->collections);
    return made ? made->id : std::string();
  }

  std::optional<SavedRequestItem> saved(const std::string& collection_id, const std::string& request_id) {
    auto collection = find_collection(*engine->collections, collection_id);
    if (!collection) return std::nullopt;
    for (const auto& request : collection->requests) {
      if (request.id == request_id) return request;
    }
    return std::nullopt;
  }

  //! "sent: <what reached the origin, request by request>" or "refused: <message>".
  std::string send_tab(RequestTabState tab) {
    const std::size_t before = origin.requests().size();
    auto sent = testing::run_sync(*engine->runtime, run_chained_request(*engine, default_exec_scope(), tab, {}));
    std::string reached;
    const auto requests = origin.requests();
    for (std::size_t i = before; i < requests.size(); ++i) reached += (reached.empty() ? "" : " | ") + reached_origin(requests[i]);
    if (!sent) return "refused: " + sent.error().message + (reached.empty() ? "" : " (yet reached: " + reached + ")");
    return "sent: " + reached;
  }
  std::string send(const std::string& collection_id, const std::string& request_id) {
    auto request = saved(collection_id, request_id);
    if (!request) return "not listed";
    return send_tab(saved_request_to_tab(*request));
  }

  //! The requests of the collection listed with a chain to another collection.
  std::vector<std::string> marked(const std::string& collection_id) {
    std::vector<std::string> out;
    const CollectionSummary collection = find_collection(*engine->collections, collection_id).value();
    for (const CollectionFileMark& mark : collection.marked_files) {
      if (mark.kind != kFileMarkChainOutside) continue;
      out.push_back(fmt::format("{} -> {} of {}", mark.request_id.value_or(""), mark.chain_request_id.value_or(""),
                                mark.chain_collection_id.value_or("")));
    }
    return out;
  }

  corvanite::testing::TempDir dir;
  std::shared_ptr<CredentialStore> keychain = std::make_shared<MemoryCredentialStore>();
  LoopbackServer origin{login_origin_answer};
  std::optional<CoreEngine> engine;
  std::string auth_id;
  std::string crafted_id;
};

TEST_F(ChainReachTest, ACraftedCollectionReadsNothingOfAnotherCollectionsAnswerUntilTheUserAllowsIt) {
  const std::string refusal =
      "refused: Chained value from another collection: 'Login' is a request of 'Auth API', outside 'Crafted'. "
      "Nothing of its answer is used until you allow 'Crafted' to read answers of 'Auth API': click Allow, or pick "
      "'Login' in the chain dialog.";
  const std::string with_token = std::string(kLoginToken);
  struct Row {
    std::string name;
    std::function<std::string(ChainReachTest&)> act;
    std::string outcome;
  };
  const std::vector<Row> rows = {
      {"a chain in the URL", [](ChainReachTest& t) { return t.send(t.crafted_id, "req-steal-url"); }, refusal},
      {"a chain in a header", [](ChainReachTest& t) { return t.send(t.crafted_id, "req-steal-header"); }, refusal},
      {"a chain in the body", [](ChainReachTest& t) { return t.send(t.crafted_id, "req-steal-body"); }, refusal},
      {"the policy that would send the login first",
       [](ChainReachTest& t) { return t.send(t.crafted_id, "req-steal-first"); }, refusal},
      {"an unsaved tab of the crafted collection",
       [](ChainReachTest& t) {
         RequestTabState tab = new_request_tab("tab-unsaved", "Unsaved");
         tab.collection_id = t.crafted_id;
         tab.url = fmt::format("http://127.0.0.1:{}/steal-unsaved?t={}", t.origin.port(), chain());
         return t.send_tab(tab);
       },
       refusal},
      {"a value previewed for the crafted collection",
       [](ChainReachTest& t) {
         auto value = preview_chain_value(*t.engine, "req-login", ChainSource::Body, "$.access_token", t.crafted_id);
         return value ? "shown: " + *value : "refused: " + value.error().message;
       },
       refusal},
      {"the latest answer shown for the crafted collection",
       [](ChainReachTest& t) {
         auto source = get_chain_source(*t.engine, "req-login", t.crafted_id);
         return source ? "shown: " + (*source ? (*source)->body_preview : "none") : "refused: " + source.error().message;
       },
       refusal},
      {"a code snippet of the crafted request: the reference stays unresolved",
       [](ChainReachTest& t) {
         auto snippet = pipeline::generate_code_snippet(*t.engine, saved_request_to_tab(*t.saved(t.crafted_id, "req-steal-url")));
         if (!snippet) return "refused: " + snippet.error().message;
         return std::string(snippet->curl.find(kLoginToken) == std::string::npos ? "no token" : "token: " + snippet->curl);
       },
       "no token"},
      {"a chain inside the user's collection, unchanged",
       [](ChainReachTest& t) { return t.send(t.auth_id, "req-use-login"); }, "sent: /use?t=" + with_token},
      {"a tab in no collection, the user's own typing",
       [](ChainReachTest& t) {
         RequestTabState tab = new_request_tab("tab-own", "Own");
         tab.url = fmt::format("http://127.0.0.1:{}/own?t={}", t.origin.port(), chain());
         return t.send_tab(tab);
       },
       "sent: /own?t=" + with_token},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.act(*this), row.outcome);
  }
  // The crafted requests are listed marked, with the collection each chain leads to; the
  // user's are not.
  const std::vector<std::string> marks = {"req-steal-body -> req-login of " + auth_id,
                                          "req-steal-first -> req-login of " + auth_id,
                                          "req-steal-header -> req-login of " + auth_id,
                                          // Two requests of Auth API: one mark, as one choice allows both.
                                          "req-steal-two -> req-login of " + auth_id,
                                          "req-steal-url -> req-login of " + auth_id};
  EXPECT_EQ(marked(crafted_id), marks);
  EXPECT_TRUE(marked(auth_id).empty());

  // The user picks Auth API's Login for Crafted in the chain dialog: that is the choice.
  auto picked = get_chain_source(*engine, "req-login", crafted_id, auth_id);
  ASSERT_TRUE(picked) << picked.error().message;
  ASSERT_TRUE(*picked);
  EXPECT_NE((*picked)->body_preview.find(kLoginToken), std::string::npos);
  EXPECT_TRUE(marked(crafted_id).empty());
  EXPECT_EQ(send(crafted_id, "req-steal-url"), "sent: /steal?t=" + with_token);
  EXPECT_EQ(send(crafted_id, "req-steal-header"), "sent: /steal-header x-t=" + with_token);
  EXPECT_EQ(send(crafted_id, "req-steal-first"), "sent: /login | /steal-first?t=" + with_token);
  EXPECT_EQ(preview_chain_value(*engine, "req-login", ChainSource::Body, "access_token", crafted_id).value_or(""),
            with_token);
  // The choice is the other way round only where the user made it: Auth API's own chains
  // read nothing of Crafted's.
  EXPECT_EQ(allows_chain(*share_chain_grants(*engine->collections), *find_collection(*engine->collections, auth_id),
                         *find_collection(*engine->collections, crafted_id)),
            false);

  // Kept in this data folder: a restart keeps it.
  open();
  EXPECT_TRUE(marked(crafted_id).empty());
  EXPECT_EQ(send(crafted_id, "req-steal-url"), "sent: /steal?t=" + with_token);

  // Another folder opened under Crafted's id is not the collection the user chose.
  write_file(dir / "other" / "steal-url.yaml", request_file("req-steal-url", "Steal URL", "/other?t=" + chain()));
  ASSERT_TRUE(register_collection(*engine->collections, crafted_id, "ws-default", "Crafted", dir / "other",
                                  CollectionFormat::Yaml));
  EXPECT_EQ(send(crafted_id, "req-steal-url"), refusal);
  EXPECT_EQ(marked(crafted_id), std::vector<std::string>{"req-steal-url -> req-login of " + auth_id});
}

TEST_F(ChainReachTest, AChoiceTheDatabaseRefusesLeavesTheChainRefused) {
  engine->storage.db->set_busy_timeout(std::chrono::milliseconds(200));
  {
    corvanite::testing::DatabaseHolder holder(engine->storage.db_path);
    ASSERT_TRUE(holder.held());
    auto picked = get_chain_source(*engine, "req-login", crafted_id, auth_id);
    ASSERT_FALSE(picked);
    EXPECT_EQ(picked.error().kind, CoreErrorKind::StorageError);
    EXPECT_EQ(marked(crafted_id).size(), 5u);
    EXPECT_TRUE(send(crafted_id, "req-steal-url").starts_with("refused: Chained value from another collection"));
  }
  // Nothing of the refused choice was kept: a restart still refuses, until the user chooses.
  open();
  EXPECT_TRUE(send(crafted_id, "req-steal-url").starts_with("refused: Chained value from another collection"));
  ASSERT_TRUE(allow_chain_reads(engine->storage, *engine->collections, crafted_id, auth_id));
  EXPECT_EQ(send(crafted_id, "req-steal-url"), "sent: /steal?t=" + std::string(kLoginToken));
  EXPECT_EQ(load_chain_grants(engine->storage).value().size(), 1u);
  // Allowing again keeps one choice.
  ASSERT_TRUE(allow_chain_reads(engine->storage, *engine->collections, crafted_id, auth_id));
  EXPECT_EQ(load_chain_grants(engine->storage).value().size(), 1u);
}

}  // namespace
}  // namespace corvanite
