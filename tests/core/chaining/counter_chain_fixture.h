#pragma once
// A collection holding one saved request, "Counter" (req-counter), sent to a loopback
// server that counts its answers ({"n":k}, "X-N: k"), and a send whose headers carry
// chained values of it, as the server read them.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/pipeline/chain_run.h"
#include "core/engine.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/history_upkeep.h"
#include "core/util/text.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite::testing {

//! Answers GET /counter with {"n":k} and the header "X-N: k", k counting its answers from
//! 1, and "X-Echo: " with the value of the Authorization header it was sent (if any);
//! anything else with 200 and an empty JSON object. The server keeps every request it read.
inline LoopbackAnswer counter_answers() {
  return [answered = 0](const std::string& request) mutable {
    std::string body = "{}";
    std::string extra;
    if (request.starts_with("GET /counter ")) {
      ++answered;
      body = fmt::format(R"({{"n":{}}})", answered);
      extra = fmt::format("X-N: {}\r\n", answered);
      const std::string head = request.substr(0, request.find("\r\n\r\n"));
      if (const auto at = ascii_lower(head).find("\r\nauthorization: "); at != std::string::npos) {
        const auto from = at + 17;
        extra += "X-Echo: " + head.substr(from, head.find("\r\n", from) - from) + "\r\n";
      }
    }
    return fmt::format(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n{}Content-Length: {}\r\nConnection: close\r\n\r\n{}",
        extra, body.size(), body);
  };
}

inline constexpr std::string_view kCredential = "Bearer counter-credential-0123456789";

inline std::string chain(std::string_view source, std::string_view path, std::string_view policy) {
  return fmt::format(R"({{{{$chain("req-counter","{}","{}","{}")}}}})", source, path, policy);
}

class CounterChainFixture : public EngineFixture {
 protected:
  CounterChainFixture() {
    const auto root = dir.path() / "collections" / "col-api";
    write_file(root / "collection.yaml", "id: col-api\nname: API\n");
    // The counter is sent with a credential of its own, which its answer echoes.
    write_file(root / "counter.yaml",
               fmt::format("id: req-counter\nname: Counter\nurl: 'http://127.0.0.1:{}/counter'\n"
                           "headers:\n  - {{id: h1, key: Authorization, value: '{}', enabled: true}}\n",
                           server_.port(), kCredential));
    EXPECT_TRUE(register_collection(*engine.collections, "col-api", "ws-default", "API", root, CollectionFormat::Yaml));
    // The first try of a waiting row gives up soon; the values below never depend on it.
    storage().db->set_busy_timeout(std::chrono::milliseconds(300));
  }

  //! Sends a request whose header X-Value carries the chained value `value`; gives the
  //! result and the header as the server read it.
  struct Sent {
    Result<HttpExecutionResult> result;
    std::string x_value;
  };
  Sent send(const std::string& value, const std::string& second_value = {}) {
    RequestTabState tab = new_request_tab("tab-profile", "Profile");
    tab.url = fmt::format("http://127.0.0.1:{}/profile", server_.port());
    tab.headers.push_back({"h1", "X-Value", value, "", true});
    if (!second_value.empty()) tab.headers.push_back({"h2", "X-Second", second_value, "", true});
    Sent sent{run_sync(*engine.runtime, run_chained_request(engine, default_exec_scope(), tab, {}, {})), {}};
    const auto requests = server_.requests();
    if (!requests.empty() && requests.back().starts_with("GET /profile ")) sent.x_value = requests.back();
    return sent;
  }

  static std::string header_line(std::string_view name, std::string_view value) {
    return ascii_lower(fmt::format("{}: {}\r\n", name, value));
  }

  void expect_header(const Sent& sent, std::string_view name, std::string_view value) {
    EXPECT_NE(ascii_lower(sent.x_value).find(header_line(name, value)), std::string::npos) << sent.x_value;
  }

  void set_recorded_at(const std::string& recorded_at) {
    exec_sql(fmt::format("UPDATE chain_responses SET recorded_at = '{}' WHERE request_id = 'req-counter'",
                         recorded_at));
  }

  bool writes_settled() {
    const auto& waiting = *storage().history_upkeep->waiting_writes;
    return poll_until([&] { return waiting.count() == 0; }, std::chrono::seconds(30));
  }

  LoopbackServer server_{counter_answers()};
};

}  // namespace corvanite::testing
