// No form a common writer makes of a secret is kept by the data folder: a loopback peer
// answers as Go's, .NET's and PHP's JSON writers write a secret (and in upper-case \u hex,
// and as a JSON text inside a JSON string), with btoa, a Basic header and hex of another,
// in ISO-2022-JP, and echoes the request's head (a header value the engine sent trimmed,
// and a JSON text of a JSON text a script put raw into the URL's query). After a send of
// each request, a data run over them and a stop, no table, column, full-text index or file
// of the data folder holds any of those forms.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/pipeline/chain_run.h"
#include "core/runner/data_driven/data_run.h"
#include "core/runtime/runtime.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/history.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/data_folder_scan.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/secret_environment.h"
#include "tests/support/written_secrets.h"

namespace corvanite {
namespace {

using corvanite::testing::LoopbackServer;

// A secret that every JSON writer escapes in its own way, and its echoes as each writes it.
const std::string kJsonSecret = "p&ss<w>+rd'9\"`/\u00e9-0123456789";
const std::vector<std::string> kJsonEchoes{
    R"(p\u0026ss\u003cw\u003e+rd'9\"`/é-0123456789)",                                      // Go
    R"(p\u0026ss\u003Cw\u003E\u002Brd\u00279\u0022\u0060/\u00E9-0123456789)",              // .NET
    R"(p&ss<w>+rd'9\"`\/\u00e9-0123456789)",                                               // PHP
    R"(p&ss<w>+rd'9\"`\/\u00E9-0123456789)",                                               // PHP, upper-case hex
    R"(p&ss<w>+rd'9\\\"`/é-0123456789)",                                                   // a JSON text in a JSON string
};
// A token, its btoa, the characters of it in a Basic header's base64 of "user:" and it,
// and its hex.
const std::string kToken = "Zq8Lm2Xv9Rt4Kp8Wz3Yb";
const std::vector<std::string> kTokenEchoes{"WnE4TG0yWHY5UnQ0S3A4V3ozWWI=", "acThMbTJYdjlSdDRLcDhXejNZY",
                                            "5a71384c6d325876395274344b7038577a335962",
                                            "5A71384C6D325876395274344B7038577A335962"};
// A Japanese secret and its ISO-2022-JP bytes (without the escapes around them).
const std::string kJapanese = "\u79d8\u5bc6\u306e\u9375-2024-\u30ad\u30fc";
const std::string kJapaneseJis = "HkL)$N80\x1b(B-2024-\x1b$B%-!<";
// A secret with blanks around it, and the value the engine sends of it in a header.
const std::string kPadded = "  tok-5f1e0c9a77d3b2e4\t";
const std::string kPaddedSent = "tok-5f1e0c9a77d3b2e4";
// The URL parser's text of a JSON text of a JSON text holding the quoted secret.
const std::string kQuotedInQuery = R"(Qx\\\%227%20pL\\\\m2+Zr9/Wk=Tn4Ys8)";

std::string answer(std::string_view content_type, std::string_view body, std::string_view headers = "") {
  return fmt::format("HTTP/1.1 200 OK\r\nContent-Type: {}\r\n{}Content-Length: {}\r\nConnection: close\r\n\r\n{}",
                     content_type, headers, body.size(), body);
}

//! The peer: /json answers with the writers' echoes, /jis in ISO-2022-JP, /echo with the
//! request's head.
std::string peer_answer(const std::string& request) {
  if (request.starts_with("GET /json")) {
    std::string body = "{";
    for (const std::string& echo : kJsonEchoes) body += "\"s\":\"" + echo + "\",";
    for (const std::string& echo : kTokenEchoes) body += "\"t\":\"" + echo + "\",";
    body += "\"n\":1}";
    return answer("application/json", body, "X-Echo-Auth: Basic dXNlcjpacThMbTJYdjlSdDRLcDhXejNZYg==\r\n");
  }
  if (request.starts_with("GET /jis")) {
    return answer("text/plain; charset=ISO-2022-JP", "\x1b$B80\x1b(B: \x1b$B" + kJapaneseJis + "!#\x1b(B\r\n");
  }
  return answer("text/plain", request.substr(0, request.find("\r\n\r\n")));
}

//! Waits for a data run's "finished" event.
class FinishedRun {
 public:
  DataRunEventSink sink() {
    return [state = state_](std::string text) {
      const auto event = nlohmann::json::parse(text, nullptr, false);
      std::lock_guard lock(state->mutex);
      if (event.is_object() && event.value("type", "") == "finished") state->finished = true;
      state->changed.notify_all();
      return true;
    };
  }
  bool wait() {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::seconds(120), [this] { return state_->finished; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class DataRunWrittenForms : public testing::EngineFixture {
 protected:
  void SetUp() override { ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1); }

  //! Saves `tab` in the collection; the tab as saved (its id the saved request's).
  RequestTabState save(RequestTabState tab) {
    auto saved = save_request_in_collection(engine.storage, *engine.collections, collection_id, std::nullopt, tab,
                                            std::nullopt);
    if (!saved) throw std::runtime_error(saved.error().message);
    for (const auto& request : saved->requests) {
      if (request.name == tab.name) tab.id = request.id;
    }
    return tab;
  }

  std::string collection_id;
};

TEST_F(DataRunWrittenForms, NoWritersFormOfASecretIsKeptAfterASendADataRunAndAStop) {
  const testing::WrittenSecret quoted = testing::quoted_secret();
  ASSERT_TRUE(testing::activate_secret_environment(storage(), {{"json", kJsonSecret},
                                                               {"token", kToken},
                                                               {"japanese", kJapanese},
                                                               {"padded", kPadded},
                                                               {quoted.variable, quoted.value}}));
  auto created = create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, "Forms",
                                                std::nullopt, CollectionFormat::Yaml);
  ASSERT_TRUE(created) << created.error().message;
  collection_id = created->id;
  LoopbackServer peer(peer_answer);
  const std::string origin = fmt::format("http://127.0.0.1:{}", peer.port());
  RequestTabState json = new_request_tab("tab-json", "Json");
  json.url = origin + "/json";
  json.headers = {{"h1", "X-S", "{{json}}", "", true}, {"h2", "X-T", "{{token}}", "", true}};
  RequestTabState jis = new_request_tab("tab-jis", "Jis");
  jis.url = origin + "/jis";
  jis.headers = {{"h1", "X-J", "{{japanese}}", "", true}};
  RequestTabState echo = new_request_tab("tab-echo", "Echo");
  echo.url = origin + "/echo";
  echo.headers = {{"h1", "X-Token", "{{padded}}", "", true}};
  echo.pre_request_script = fmt::format(
      "const q = pm.environment.get('{}'); const t = pm.environment.get('token');\n"
      "pm.request.url = pm.request.url + '?d=' + JSON.stringify({{inner: JSON.stringify({{s: q}})}});\n"
      "pm.request.headers.add({{key: 'X-Auth', value: 'Basic ' + btoa('user:' + t)}});\n"
      "pm.request.headers.add({{key: 'X-Hex', value: Array.from(t).map(c => "
      "c.charCodeAt(0).toString(16).padStart(2, '0')).join('')}});",
      quoted.variable);
  const std::vector<RequestTabState> tabs{save(json), save(jis), save(echo)};

  const long long seeded = query_int("SELECT count(*) FROM history_entries");
  // A send of each, as the command sends it.
  for (const RequestTabState& tab : tabs) {
    auto result = testing::run_sync(*engine.runtime, run_chained_request(engine, default_exec_scope(), tab, {}));
    ASSERT_TRUE(result) << result.error().display();
    ASSERT_EQ(result->status_code, 200);
  }
  const std::string echoed = peer.requests().back();
  EXPECT_NE(echoed.find("x-token: " + kPaddedSent + "\r\n"), std::string::npos) << echoed;
  EXPECT_NE(echoed.find(kQuotedInQuery), std::string::npos) << echoed;

  // A data run over the three, then a stop.
  DataRunConfig config;
  config.collection_id = collection_id;
  config.iterations = 2;
  FinishedRun finished;
  auto started = start_data_run(engine, config, finished.sink());
  ASSERT_TRUE(started) << started.error().message;
  ASSERT_TRUE(finished.wait()) << "the run did not finish";
  EXPECT_EQ(query_int("SELECT count(*) FROM history_entries"), seeded + 9);
  ASSERT_TRUE(finish_history_upkeep(storage(), std::chrono::seconds(30)));
  engine.runtime->shutdown();

  std::vector<std::string> forms = kJsonEchoes;
  forms.insert(forms.end(), kTokenEchoes.begin(), kTokenEchoes.end());
  forms.insert(forms.end(), {kJsonSecret, kToken, kJapanese, kJapaneseJis, kPaddedSent, kQuotedInQuery});
  const std::vector<std::string> quoted_forms = testing::every_form({quoted});
  forms.insert(forms.end(), quoted_forms.begin(), quoted_forms.end());
  EXPECT_TRUE(testing::data_folder_holds_none(dir.path(), forms));
}

}  // namespace
}  // namespace corvanite
