// Chaos Mode on the user's own sends, through the whole send road to a python3 http.server
// on loopback that logs every request it receives: which sends chaos touches, the drops,
// the made-up error answer, latency, the body faults, the log rows, and cancelling a
// send while chaos holds it.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "core/chaos/chaos_engine.h"
#include "core/chaos/chaos_log.h"
#include "core/chaos/injected_error.h"
#include "core/engine.h"
#include "core/http/engine.h"
#include "core/http/recent_executions.h"
#include "core/mock/server/registry.h"
#include "core/pipeline/execute.h"
#include "core/pipeline/outbound_chaos.h"
#include "core/servers/local_server.h"
#include "core/storage/collections_fs/collection_store.h"
#include "tests/core/http/peer_process.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/answering_slot.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite::pipeline {
namespace {

namespace fs = std::filesystem;
using corvanite::testing::EngineFixture;

TEST(OutboundChaosTarget, LocalAddressesOfOnePort) {
  struct Case {
    std::string_view url;
    std::uint16_t port;
    bool local;
  };
  const Case cases[] = {
      {"localhost:8080/x", 8080, true},        {"LocalHost:8080", 8080, true},
      {"http://127.5.6.7:8080/a?b", 8080, true}, {"http://127.1:8080", 8080, true},
      {"http://0.0.0.0:8080", 8080, true},     {"http://[::1]:8080", 8080, true},
      {"http://[::]:8080", 8080, true},        {"http://localhost/x", 80, true},
      {"https://localhost", 443, true},        {"ws://localhost:8080", 8080, true},
      {"http://localhost:8081", 8080, false},  {"http://localhost", 8080, false},
      {"http://example.com:8080", 8080, false}, {"http://128.0.0.1:8080", 8080, false},
      {"http://0.0.0.1:8080", 8080, false},    {"http://[::2]:8080", 8080, false},
      {"http://localhost:99999", 8080, false}, {"", 8080, false},
      {"http://[::1:8080", 8080, false},
  };
  for (const auto& c : cases) EXPECT_EQ(url_addresses_local_port(c.url, c.port), c.local) << c.url;
}

//! Text of a file, empty when it is not there.
std::string file_text(const fs::path& path) {
  // A stream that failed to open yields an iterator equal to the end one, so a missing file reads
  // as an empty string. Callers can therefore read the request log before the peer has written to
  // it.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class OutboundChaos : public EngineFixture {
 protected:
  // The peer gets the two file paths as arguments and announces its port through the first, so the
  // constructor waits for that file before reading it. EXPECT is used because gtest's ASSERT
  // macros return from the function, which a constructor does not allow.
  OutboundChaos() {
    const fs::path script = fs::path(CORVANITE_SOURCE_DIR) / "tests/core/pipeline/chaos_send_peer.py";
    peer_ = std::make_unique<testing::PeerProcess>(
        std::vector<std::string>{"/usr/bin/python3", script.string(), port_file_.string(), request_log_.string()});
    EXPECT_TRUE(testing::poll_until([&] { return fs::exists(port_file_); })) << "the peer did not start";
    port_ = static_cast<std::uint16_t>(std::stoi(file_text(port_file_)));
  }

  //! Chaos on for outbound sends only, every probability 0, then `change`.
  template <class Change>
  void set_policy(Change change) {
    // Building a new policy on each call keeps a fault set by one table case from leaking into the
    // next. `change` runs last, so it can override the enabled flag and the targets as well as add
    // faults.
    ChaosPolicy policy;
    policy.enabled = true;
    policy.targets = {false, false, true};
    change(policy);
    // A failed ASSERT here leaves only set_policy; the calling test goes on with whatever policy
    // was in force before.
    ASSERT_TRUE(set_chaos_policy(*engine.chaos, policy));
  }

  std::string url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }

  // A timeout_ms of 0 means the request has no timeout of its own. The id matters beyond the tab:
  // it is the key under which a running send is found and cancelled, and the request id under
  // which a saved request's response is stored for chaining.
  RequestTabState tab_for(std::string target, std::uint32_t timeout_ms = 30000, std::string id = "tab-chaos") {
    RequestTabState tab = new_request_tab(std::move(id), "Chaos");
    tab.url = std::move(target);
    tab.network.timeout_ms = timeout_ms;
    return tab;
  }

  // Returns while the send is still running on the engine's runtime, so a test can cancel it or
  // start others beside it. Use send() when nothing has to happen in between.
  std::future<Result<HttpExecutionResult>> start_send(RequestTabState tab) {
    return testing::start(*engine.runtime, run_request_boxed(engine, {}, std::move(tab)));
  }
  Result<HttpExecutionResult> send(RequestTabState tab) {
    auto sending = start_send(std::move(tab));
    return testing::finish(sending);
  }

  //! The paths the server received, in order.
  std::vector<std::string> server_paths() {
    // The log holds one line per request, so the size of the list is the number of requests that
    // arrived. It grows from the start of the peer and is not reset between table cases; a case
    // that expects requests must compare with a count taken earlier.
    std::vector<std::string> paths;
    std::istringstream lines(file_text(request_log_));
    for (std::string line; std::getline(lines, line);) paths.push_back(line);
    return paths;
  }

  // The engine has one chaos log for several sources, so rows that do not come from the user's own
  // sends are filtered out. The log is read anew on each call, and chaos_clear_log empties it
  // between cases.
  std::vector<ChaosLogEntry> outbound_rows() {
    std::vector<ChaosLogEntry> rows;
    for (auto& row : chaos_log(*engine.chaos, 2000)) {
      if (row.source == ChaosSource::Outbound) rows.push_back(std::move(row));
    }
    return rows;
  }

  //! A mock server in the registry; when `running`, its listener is a running slot that
  //! answers every request 200 (without the mock server's own chaos).
  std::shared_ptr<MockServer> add_mock_server(bool running) {
    // The id is fixed, so a test that adds a mock server more than once removes the earlier one
    // first, as the loop in WhichSendsChaosTouches does.
    MockServerConfig config;
    config.id = "mock-1";
    config.name = "Payments mock";
    auto server = make_mock_server(*engine.mocks, config, {});
    if (running) {
      server->slot = testing::answering_slot(engine.runtime, config.id, 200, "ok");
      EXPECT_TRUE(server->slot->start());
    }
    // The namespace is spelled out because inside the class the plain name finds this member
    // function, which hides the free one. The slot is started first, so a running server is
    // already listening when the registry gets it.
    corvanite::add_mock_server(*engine.mocks, server);
    return server;
  }

  // Both paths are set by these initialisers before the constructor body runs, which passes them
  // to the peer. They lie in the fixture's own directory, so one test does not see the port or the
  // requests of another.
  fs::path port_file_ = dir.path() / "peer.port";
  fs::path request_log_ = dir.path() / "peer.requests";
  std::unique_ptr<testing::PeerProcess> peer_;
  std::uint16_t port_ = 0;
};

//! The header value of the first row with this name, or none.
std::optional<std::string> header(const HttpExecutionResult& result, std::string_view name) {
  // The name is compared exactly, with case, so callers must write it as the result spells it.
  for (const auto& row : result.headers) {
    if (row.key == name) return row.value;
  }
  return std::nullopt;
}

// A send is touched when Chaos Mode is on, outbound is a target and the URL passes the filter. The
// one exception is a URL that addresses a running mock server while mock servers are a target as
// well: that send is left alone. With the server stopped, or with targets.mock off, the exception
// does not hold and the send gets its 503.
TEST_F(OutboundChaos, WhichSendsChaosTouches) {
  // Every send that chaos touches is answered with an injected 503 instead.
  struct Case {
    std::string_view name;
    // A plain function pointer is enough because none of the lambdas in the table captures
    // anything.
    void (*change)(ChaosPolicy&);
    std::string_view url;  //!< {} is the peer's port
    enum { NoMock, RunningMock, StoppedMock } mock;
    bool touched;
  };
  const Case cases[] = {
      {"Chaos Mode off", [](ChaosPolicy& p) { p.enabled = false; }, "http://127.0.0.1:{}/json", Case::NoMock, false},
      {"outbound not a target", [](ChaosPolicy& p) { p.targets = {true, true, false}; }, "http://127.0.0.1:{}/json",
       Case::NoMock, false},
      {"outbound only", [](ChaosPolicy&) {}, "http://127.0.0.1:{}/json", Case::NoMock, true},
      {"a running mock server, written without a scheme", [](ChaosPolicy& p) { p.targets.mock = true; },
       "localhost:{}/json", Case::RunningMock, false},
      {"a running mock server by its loopback address", [](ChaosPolicy& p) { p.targets.mock = true; },
       "http://127.0.0.1:{}/json", Case::RunningMock, false},
      {"the same mock server stopped", [](ChaosPolicy& p) { p.targets.mock = true; }, "localhost:{}/json",
       Case::StoppedMock, true},
      {"a running mock server while mock servers are no target", [](ChaosPolicy&) {}, "http://127.0.0.1:{}/json",
       Case::RunningMock, true},
      {"a URL filter the URL does not pass", [](ChaosPolicy& p) { p.url_filter = "*/users/*"; },
       "http://127.0.0.1:{}/json", Case::NoMock, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The certain 503 is set before the case's own change, so each case starts from a policy that
    // would touch the send, and the change alone decides whether it still does.
    set_policy([&](ChaosPolicy& p) {
      p.error.probability = 100;
      p.error.statuses = {503};
      c.change(p);
    });
    std::shared_ptr<MockServer> mock;
    if (c.mock != Case::NoMock) mock = add_mock_server(c.mock == Case::RunningMock);
    chaos_clear_log(*engine.chaos);
    // The peer's log cannot be cleared from here, so the count before the send is kept and
    // subtracted afterwards.
    const std::size_t received = server_paths().size();
    // A running mock server is sent to on its own port; every other send goes to the peer.
    const bool to_mock = c.mock == Case::RunningMock;
    const std::uint16_t port = to_mock ? mock_bound_port(*mock).value_or(0) : port_;

    // fmt checks format strings at compile time; this one comes from the table, so it has to be
    // marked as a runtime string.
    auto result = send(tab_for(fmt::format(fmt::runtime(c.url), port)));
    ASSERT_TRUE(result) << result.error().display();
    // The mock's slot is made new for each case, so its counter needs no baseline, while the
    // peer's count is the difference from `received`. With no injected error, exactly one of the
    // two servers must have seen the send.
    const std::size_t reached = to_mock ? mock->slot->view().requests_handled : server_paths().size() - received;
    if (c.touched) {
      EXPECT_EQ(result->status_code, 503);
      EXPECT_EQ(reached, 0u);
      EXPECT_EQ(outbound_rows().size(), 1u);
    } else {
      EXPECT_EQ(result->status_code, 200);
      EXPECT_EQ(header(*result, "X-Corvanite-Chaos"), std::nullopt);
      EXPECT_TRUE(result->warnings.empty());
      EXPECT_EQ(reached, 1u);
      EXPECT_TRUE(outbound_rows().empty());
    }
    // Cleanup at the end of each round: a server left running under mock-1 would still be in the
    // registry when the next case adds its own.
    if (mock) {
      mock->slot->stop();
      remove_mock_server(*engine.mocks, "mock-1");
    }
  }
}

// A hang lasts for the shorter of hang_ms and the request's timeout, where a timeout of 0 sets no
// limit. With 30000 and 5000 it ends after 5000 ms and reads as a timeout; with 2000 and 0 it ends
// after 2000 ms and reads as a reset. A reset ignores hang_ms: its case also sets 30000 but must
// finish within 5 s.
TEST_F(OutboundChaos, DropsFailTheSendWithTheirTexts) {
  struct Case {
    std::string_view name;
    DropMode mode;
    std::uint32_t hang_ms;
    std::uint32_t timeout_ms;
    std::string_view message;
    ChaosOutcome outcome;
    std::string_view note;
    std::chrono::milliseconds at_least;
    std::chrono::milliseconds below;
  };
  const Case cases[] = {
      {"reset", DropMode::Reset, 30000, 30000,
       "Connection reset by peer: Corvanite Chaos Mode dropped this request (simulated TCP reset). Nothing was sent "
       "to the server.",
       ChaosOutcome::Reset, "Connection reset before anything was sent (chaos)", std::chrono::milliseconds(0),
       std::chrono::milliseconds(5000)},
      {"a hang cut by the request's timeout", DropMode::Hang, 30000, 5000,
       "Request timed out after 5000 ms: Corvanite Chaos Mode held the connection open without an answer.",
       ChaosOutcome::Hung, "Connection held open for 5000 ms (chaos)", std::chrono::milliseconds(5000),
       std::chrono::milliseconds(30000)},
      {"a hang without a timeout", DropMode::Hang, 2000, 0,
       "Connection reset by peer after 2000 ms without a response (Corvanite Chaos Mode).", ChaosOutcome::Hung,
       "Connection held open for 2000 ms (chaos)", std::chrono::milliseconds(2000), std::chrono::milliseconds(30000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_policy([&](ChaosPolicy& p) {
      p.drop = {100, c.mode, c.hang_ms};
      p.latency.probability = 100;  // a drop comes alone
    });
    chaos_clear_log(*engine.chaos);
    const auto began = std::chrono::steady_clock::now();
    auto result = send(tab_for(url("/json"), c.timeout_ms));
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(result);
    // The made-up failures carry the kind of a real network failure; only the message text tells
    // them apart.
    EXPECT_EQ(result.error().kind, CoreErrorKind::NetworkError);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.below);  // a cut hang never waits its whole 30 s
    // No case in this table may reach the peer, so the whole log must stay empty and no earlier
    // count is needed.
    EXPECT_TRUE(server_paths().empty());
    const auto rows = outbound_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].outcome, c.outcome);
    EXPECT_EQ(rows[0].note, std::optional<std::string>(c.note));
    EXPECT_EQ(rows[0].status, std::nullopt);
    EXPECT_EQ(rows[0].method, "GET");
    EXPECT_EQ(rows[0].path, "/json");
    // Latency was certain too, so a second entry here would mean that the drop did not suppress
    // it.
    ASSERT_EQ(rows[0].chaos.size(), 1u);
  }
}

// Latency and error combine: the send waits 800 ms, then gets the 503 without any connection to
// the peer. The made-up result must be as complete as a real one, so the test follows it through
// the reply, the cache of recent executions, the history and the chaos log.
TEST_F(OutboundChaos, AnInjectedErrorAnswersInTheServersPlace) {
  set_policy([](ChaosPolicy& p) {
    // A fixed latency gives exactly 800 ms, which is what lets the header, warning and note be
    // compared as whole texts.
    p.latency = {100, 800, 800, LatencyDistribution::Fixed};
    p.error = {100, {503}};
    p.corrupt.probability = 100;  // never with an error
  });
  const auto began = std::chrono::steady_clock::now();
  auto result = send(tab_for(url("/json")));
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_GE(took, std::chrono::milliseconds(800));
  EXPECT_TRUE(server_paths().empty());
  EXPECT_EQ(result->status_code, 503);
  EXPECT_EQ(result->status_text, "Service Unavailable");
  EXPECT_EQ(result->http_version, "HTTP/1.1");
  EXPECT_EQ(result->method, "GET");
  EXPECT_EQ(result->final_url, url("/json"));
  EXPECT_EQ(header(*result, "Content-Type"), std::optional<std::string>("application/json"));
  EXPECT_EQ(header(*result, "Retry-After"), std::optional<std::string>("5"));
  // The header names the applied faults in order, joined by a semicolon. Corruption had a
  // probability of 100 but is absent, because an injected error rules it out.
  EXPECT_EQ(header(*result, "X-Corvanite-Chaos"), std::optional<std::string>("latency-800ms; error-503"));
  EXPECT_EQ(result->content_type, "application/json");
  EXPECT_EQ(result->warnings,
            std::vector<std::string>{"Corvanite Chaos Mode answered instead of the server (latency +800 ms, HTTP 503); "
                                     "the request was not sent."});
  EXPECT_EQ(*result->body, injected_error_body(503));
  EXPECT_EQ(result->body_size_bytes, result->body->size());
  EXPECT_TRUE(result->body_is_json);
  EXPECT_GE(result->timing.total_us, 800'000u);
  // The made-up body takes no time to download, so the first byte and the end fall together. Name
  // lookup and the request head stay empty for the same reason: no connection was made.
  EXPECT_EQ(result->timing.ttfb_us, result->timing.total_us);
  EXPECT_EQ(result->timing.dns_lookup_us, 0u);
  EXPECT_TRUE(result->wire.request_head.empty());
  EXPECT_EQ(result->wire.response_head,
            "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nRetry-After: 5\r\n"
            "X-Corvanite-Chaos: latency-800ms; error-503\r\n");
  // The raw-body and wire commands read it as they read a sent request.
  auto cached = get_cached_execution(*engine.http.recent, result->execution_id);
  ASSERT_TRUE(cached);
  EXPECT_EQ(*(*cached)->body, injected_error_body(503));
  EXPECT_EQ((*cached)->received, result->wire.response_head);
  EXPECT_EQ((*cached)->status_code, 503);
  // Its history row, committed before the reply as a sent answer's is.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM history_entries WHERE url = '" + url("/json") + "' AND status_code = 503"), 1);
  // Its log row.
  const auto rows = outbound_rows();
  // Unlike a dropped send, which has no status in its row, an injected answer is logged as
  // responded with its status code.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].outcome, ChaosOutcome::Responded);
  EXPECT_EQ(rows[0].status, std::optional<std::uint16_t>(503));
  EXPECT_EQ(rows[0].note, std::optional<std::string>("Chaos: latency +800 ms, HTTP 503"));
}

TEST_F(OutboundChaos, LatencyIsAddedToTheMeasuredTimes) {
  set_policy([](ChaosPolicy& p) { p.latency = {100, 800, 800, LatencyDistribution::Fixed}; });
  // No error or drop is set, so after the delay the request really goes out, and the peer's log
  // must show it exactly once.
  auto result = send(tab_for(url("/json")));
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->status_code, 200);
  EXPECT_EQ(server_paths(), std::vector<std::string>{"/json"});
  // The wait came before the send, so only the addition makes the times this long.
  EXPECT_GE(result->timing.ttfb_us, 800'000u);
  EXPECT_GE(result->timing.total_us, result->timing.ttfb_us);
  EXPECT_EQ(result->warnings,
            std::vector<std::string>{"Corvanite Chaos Mode (outbound) changed this request: latency +800 ms."});
  ASSERT_EQ(outbound_rows().size(), 1u);
  EXPECT_EQ(outbound_rows()[0].note, std::optional<std::string>("Chaos: latency +800 ms"));
}

// A body fault changes a real answer: the send succeeds with status 200 and only the body differs.
// One that finds nothing to change is still reported, as a skipped action in both the warning and
// the log row. Cutting a one-byte body leaves 0 of 1 bytes, so an empty result is a valid cut.
TEST_F(OutboundChaos, BodyFaults) {
  struct Case {
    std::string_view name;
    CorruptMode mode;
    std::string_view path;
    std::string_view warning;
    ChaosAction action;
  };
  const Case cases[] = {
      {"an empty body", CorruptMode::Truncate, "/empty",
       "Corvanite Chaos Mode (outbound) changed this request: corruption skipped (the response has no body).",
       ChaosSkippedAction{"corruption", "the response has no body"}},
      {"a one-byte body cut", CorruptMode::Truncate, "/one",
       "Corvanite Chaos Mode (outbound) changed this request: body cut to 0 of 1 bytes.", ChaosTruncateAction{1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_policy([&](ChaosPolicy& p) { p.corrupt = {100, c.mode}; });
    chaos_clear_log(*engine.chaos);
    auto result = send(tab_for(url(c.path)));
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->status_code, 200);
    EXPECT_TRUE(result->body->empty());
    EXPECT_EQ(result->body_size_bytes, 0u);
    EXPECT_EQ(result->warnings, std::vector<std::string>{std::string(c.warning)});
    const auto rows = outbound_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].chaos, std::vector<ChaosAction>{c.action});
    // The logged size is the one after the fault: the one-byte body counts as 0.
    EXPECT_EQ(rows[0].response_size, 0u);
  }

  // A garbled JSON body keeps its length and no longer parses.
  set_policy([](ChaosPolicy& p) { p.corrupt = {100, CorruptMode::Corrupt}; });
  auto garbled = send(tab_for(url("/json")));
  ASSERT_TRUE(garbled) << garbled.error().display();
  // encoded_body_size_bytes keeps the size received from the peer, so it serves as the length
  // before the fault. The '#' shows that characters were overwritten rather than removed.
  EXPECT_EQ(garbled->body->size(), garbled->encoded_body_size_bytes);
  EXPECT_NE(garbled->body->find('#'), std::string::npos);
  EXPECT_FALSE(garbled->body_is_json);
  EXPECT_EQ(*(*get_cached_execution(*engine.http.recent, garbled->execution_id))->body, *garbled->body);
}

TEST_F(OutboundChaos, ACutBodyIsTheSameInResultHistoryAndChainingWhileOtherSendsRun) {
  // A saved request, so that its latest response is recorded for chaining.
  const auto root = dir.path() / "collections" / "col-chaos";
  testing::write_file(root / "collection.yaml", "id: col-chaos\nname: Chaos\n");
  // The id in this file is the same as the id of the tab sent below; that match is what ties the
  // send to the saved request and gives it a row in chain_responses.
  testing::write_file(root / "doc.yaml", fmt::format("id: req-doc\nname: Doc\nurl: '{}'\n", url("/json-doc")));
  ASSERT_TRUE(register_collection(*engine.collections, "col-chaos", "ws-default", "Chaos", root, CollectionFormat::Yaml));
  set_policy([](ChaosPolicy& p) {
    p.url_filter = "/json-doc";
    p.corrupt = {100, CorruptMode::Truncate};
  });
  std::vector<std::future<Result<HttpExecutionResult>>> others;
  // The filtered send goes first, so others.front() is the one to be cut. The twenty /other sends
  // overlap with it, to show that the fault stays with its own send.
  others.push_back(start_send(tab_for(url("/json-doc"), 30000, "req-doc")));
  for (int i = 0; i < 20; ++i) others.push_back(start_send(tab_for(url("/other"), 30000, fmt::format("tab-{}", i))));
  auto cut = testing::finish(others.front());
  // The remaining sends are finished before the ASSERT on `cut`, since a failed ASSERT would leave
  // the test while they were still running.
  for (std::size_t i = 1; i < others.size(); ++i) EXPECT_TRUE(testing::finish(others[i]));
  ASSERT_TRUE(cut) << cut.error().display();
  ASSERT_FALSE(cut->body->empty());
  EXPECT_LT(cut->body->size(), cut->encoded_body_size_bytes);
  EXPECT_EQ(cut->body_size_bytes, cut->body->size());
  // Chaining must store the cut body, not the one the peer sent; otherwise a later request would
  // use values that the user never saw in the result.
  EXPECT_EQ(query_text("SELECT CAST(body AS TEXT) FROM chain_responses WHERE request_id = 'req-doc'"), *cut->body);
  // Its row was committed before its reply, as every send's is.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM history_entries WHERE url LIKE '%/json-doc'"), 1);
  EXPECT_EQ(query_text("SELECT response_snippet FROM history_entries WHERE url LIKE '%/json-doc'"), *cut->body);
  // Only the filtered send was touched, and each touched send is one outbound row.
  const auto rows = outbound_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].path, "/json-doc");
  EXPECT_EQ(rows[0].response_size, cut->body->size());
}

// The tab has no timeout and the hang is 10 s long, so an end within 5 s can only come from the
// cancel. The send is started without waiting because the test has to act while it hangs.
TEST_F(OutboundChaos, ACancelEndsAHangAtOnce) {
  set_policy([](ChaosPolicy& p) { p.drop = {100, DropMode::Hang, 10000}; });
  auto sending = start_send(tab_for(url("/json"), 0, "tab-hung"));
  // The hang is registered under the send's cancel key once its row is logged.
  ASSERT_TRUE(testing::poll_until([&] { return engine.http.in_flight->find("tab-hung").has_value(); }));
  // Polling first matters: a cancel issued before the key is registered would find no send to end.
  EXPECT_TRUE(cancel_in_flight_request(engine.http, "tab-hung"));
  // Well before the 10 s hang would end.
  ASSERT_EQ(sending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto result = sending.get();
  ASSERT_FALSE(result);
  // A cancelled hang reports the cancel, not the network error with which a hang otherwise ends.
  EXPECT_EQ(result.error().kind, CoreErrorKind::Cancelled);
  EXPECT_EQ(result.error().message, std::string(kRequestCancelledText));
  EXPECT_TRUE(server_paths().empty());
  // The key is released when the send ends, so no finished send stays listed as running under that
  // id.
  EXPECT_FALSE(engine.http.in_flight->find("tab-hung").has_value());
}

}  // namespace
}  // namespace corvanite::pipeline
