// One step of a collection run against the built-in test server and a python3 recorder
// on loopback: the cell and drill-down of skips, refusals, statuses and tests, the data
// of an iteration in the send and its scripts, the kept bytes, and masked URLs.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/pipeline/chain_run.h"
#include "core/runner/data_driven/request_step.h"
#include "core/servers/local_server_registry.h"
#include "core/demo_servers/test_server/test_server.h"
#include "core/storage/secret_vault.h"
#include "core/util/hex.h"
#include "core/util/utf8.h"
#include "tests/core/http/peer_process.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"
#include "tests/support/secret_environment.h"
#include "tests/support/shell_output.h"

namespace corvanite {
namespace {

TEST(StepText, TruncateCutsAtCharacterBoundaries) {
  struct Case {
    std::string text;
    std::size_t max_bytes;
    TruncatedText expected;
  };
  const std::string three = "\u00e9\u00e9\u00e9";  // three two-byte characters
  // The limit counts bytes, and a cut inside a character moves back to its start. At limit 3 the
  // second "é" (bytes 2 and 3) would be split, so 2 bytes remain; "a€" is 4 bytes long and keeps
  // only "a". The flag is true only when something was dropped, so empty text at limit 0 is not
  // truncated.
  for (const auto& c : std::vector<Case>{{three, 2, {"\u00e9", true}},
                                         {three, 1, {"", true}},
                                         {three, 3, {"\u00e9", true}},
                                         {three, 6, {three, false}},
                                         {three, 0, {"", true}},
                                         {"", 0, {"", false}},
                                         {"abc", 3, {"abc", false}},
                                         {"abcd", 3, {"abc", true}},
                                         {"a\u20ac", 3, {"a", true}}}) {
    EXPECT_EQ(truncate_text(c.text, c.max_bytes), c.expected) << c.text << " at " << c.max_bytes;
  }
}

TEST(StepText, TestErrorsOfACellStopAt300Bytes) {
  const std::string hundred(100, 'e');
  const std::string four_hundred(400, 'x');
  EXPECT_EQ(shorten_test_result({"t", "failed", hundred}), (ScriptTestResult{"t", "failed", hundred}));
  // The ellipsis comes on top of the 300 bytes: the result is 303 bytes long, as "…" takes three
  // in UTF-8.
  EXPECT_EQ(shorten_test_result({"t", "failed", four_hundred}),
            (ScriptTestResult{"t", "failed", std::string(300, 'x') + "\u2026"}));
  EXPECT_EQ(shorten_test_result({"t", "passed", std::nullopt}), (ScriptTestResult{"t", "passed", std::nullopt}));
  // A character that crosses byte 300 is left out whole.
  const std::string crossing = std::string(299, 'y') + "\u00e9tail";
  // The "é" fills bytes 299 and 300 counted from zero, so a cut at 300 would split it; 299 bytes
  // and the mark remain.
  EXPECT_EQ(shorten_test_result({"t", "failed", crossing}).error, std::string(299, 'y') + "\u2026");
}

TEST(StepText, ErrorSummaryShowsTheFirstLineTrimmed) {
  struct Case {
    std::string error;
    std::string summary;
  };
  // The line ends at "\n" only: a "\r" inside it stays, while one at its end is trimmed like other
  // white space, U+3000 included. A blank first line gives a bare "ERROR" and does not fall
  // through to the second line. 80 characters fit whole; of 120, the first 80 are kept and the
  // mark added.
  for (const auto& c : std::vector<Case>{
           {std::string(120, 'n'), "ERROR: " + std::string(80, 'n') + "\u2026"},
           {std::string(80, 'n'), "ERROR: " + std::string(80, 'n')},
           {"   \n second line", "ERROR"},
           {"", "ERROR"},
           {"\u3000\t", "ERROR"},
           {"  Network / HTTP engine error: refused  \r\nmore", "ERROR: Network / HTTP engine error: refused"},
           {"one\rtwo\nthree", "ERROR: one\rtwo"},
       }) {
    EXPECT_EQ(error_cell_summary(c.error), c.summary) << c.error;
  }
}

// Runs one saved request at a time against a debug server that lives as long as the fixture.
// GoogleTest builds a new fixture for each test, so the server is started and stopped around every
// one of them.
class RequestStep : public testing::EngineFixture {
 protected:
  RequestStep() { port_ = ensure_debug_server(*local_server(engine, kTestServerId)).value().port; }
  // The last argument replaces a value already in the environment, so the script host named by the
  // build is the one used.
  void SetUp() override { ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1); }
  // This body runs before the base class is destroyed, so the inherited engine is still there when
  // the server is stopped.
  ~RequestStep() override { stop_debug_server(*local_server(engine, kTestServerId)); }

  std::string debug_url(const std::string& rest) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/__debug/" + rest;
  }
  // Sets only what the tests read back; method, auth and scripts keep their defaults until a test
  // changes them.
  static SavedRequestItem saved(std::string id, std::string url) {
    SavedRequestItem request;
    request.id = id;
    request.name = "Step " + id;
    request.url = std::move(url);
    return request;
  }
  // Blocks until the step has finished on the engine's runtime. The request is taken by value, so
  // a test can compare the outcome with its own unchanged copy.
  RequestStepOutcome step(SavedRequestItem request, ExecScope scope = {}, std::size_t capture_limit = 65536) {
    return testing::run_sync(*engine.runtime, execute_request_step(std::move(scope), engine, std::move(request),
                                                                   capture_limit));
  }

  std::uint16_t port_ = 0;
};

TEST_F(RequestStep, SkipByThePreRequestScriptLeavesNoResponse) {
  SavedRequestItem request = saved("skip", debug_url("fast-ok"));
  request.method = HttpMethod::Post;
  request.pre_request_script = "pm.execution.skipRequest();";
  const auto [cell, detail] = step(request);
  // A skip is an outcome of its own with a fixed reason as its error, and the response fields stay
  // at zero or empty because nothing was sent.
  EXPECT_EQ(cell.outcome, CellOutcome::Skipped);
  EXPECT_EQ(cell.summary, "SKIPPED");
  EXPECT_EQ(cell.error, std::string(kScriptSkippedRequest));
  EXPECT_EQ(cell.status_code, 0);
  EXPECT_EQ(cell.size_bytes, 0u);
  EXPECT_TRUE(cell.tests.empty());
  EXPECT_FALSE(cell.next_request);
  EXPECT_EQ(cell.url, request.url);
  EXPECT_EQ(detail.outcome, CellOutcome::Skipped);
  EXPECT_EQ(detail.error, std::string(kScriptSkippedRequest));
  EXPECT_EQ(detail.request_id, "skip");
  EXPECT_EQ(detail.request_name, "Step skip");
  EXPECT_EQ(detail.method, "POST");
  EXPECT_EQ(detail.url, request.url);
  EXPECT_EQ(detail.status_code, 0);
  EXPECT_TRUE(detail.status_text.empty());
  EXPECT_TRUE(detail.response_headers.empty());
  EXPECT_TRUE(detail.request_headers.empty());
  EXPECT_TRUE(detail.body.empty());
  EXPECT_TRUE(detail.raw_request.empty());
  // No send means no execution id, and so no cached execution to look up.
  EXPECT_FALSE(detail.execution_id);
  // Durations are rounded to a tenth of a millisecond: 12.3 times 10 is whole, 12.34 times 10 is
  // not.
  EXPECT_EQ(detail.duration_ms * 10, std::round(detail.duration_ms * 10));
}

TEST_F(RequestStep, RefusedConnectionIsAnErrorWithTheSavedUrl) {
  // The port was just found free and nothing is started on it, so the connection is refused.
  const std::uint16_t closed = testing::free_tcp_port();
  // No variable is named "nothing". The placeholder lets the URL checks below show that the
  // address is reported as saved, braces included.
  SavedRequestItem request = saved("refused", "http://127.0.0.1:" + std::to_string(closed) + "/x?a={{nothing}}");
  const auto [cell, detail] = step(request);
  EXPECT_EQ(cell.outcome, CellOutcome::Error);
  EXPECT_EQ(cell.status_code, 0);
  ASSERT_TRUE(cell.error);
  EXPECT_TRUE(cell.error->starts_with("Network / HTTP engine error: ")) << *cell.error;
  // The summary must come from the same helper that the text tests above cover, applied to the
  // cell's own error.
  EXPECT_EQ(cell.summary, error_cell_summary(*cell.error));
  EXPECT_TRUE(cell.summary.starts_with("ERROR: Network / HTTP engine error: ")) << cell.summary;
  EXPECT_EQ(cell.url, request.url);
  EXPECT_EQ(detail.outcome, CellOutcome::Error);
  EXPECT_EQ(detail.error, cell.error);
  EXPECT_EQ(detail.url, request.url);
  EXPECT_FALSE(detail.execution_id);
}

// The cell masks a secret its send placed before it cuts a test's error to 300 bytes, so
// that no part of one is left where the cut falls; the detail keeps the error whole.
TEST_F(RequestStep, ACellMasksItsSendsSecretsBeforeItCutsATestsError) {
  const std::string api_key = "k7qm2vx9pl4st8wz1nb5cr3e";  // 24 bytes
  ASSERT_TRUE(testing::activate_secret_environment(storage(), {{"apiKey", api_key}}));
  // Using the variable in the URL makes the key a secret placed by this send, which is what the
  // cell masks.
  SavedRequestItem request = saved("cut", debug_url("fast-ok?a={{apiKey}}"));
  // "Error: " and 278 bytes put the secret at byte 285, across the cut.
  request.test_script = "pm.test('long', () => { throw new Error('x'.repeat(278) + pm.environment.get('apiKey')); });";
  const auto [cell, detail] = step(request);
  ASSERT_EQ(cell.tests.size(), 1u);
  ASSERT_EQ(detail.tests.size(), 1u);
  EXPECT_EQ(detail.tests[0].error, "Error: " + std::string(278, 'x') + api_key);
  // Masking first shortens the text to 285 + 8 = 293 bytes, under the limit, so no ellipsis
  // follows. Cutting first would have left 15 bytes of the key, from 285 to 299, which a search
  // for the whole key no longer matches.
  EXPECT_EQ(cell.tests[0].error, "Error: " + std::string(278, 'x') + "********");
  EXPECT_TRUE(testing::holds_no_secret(cell.tests[0].error.value_or(""), {api_key}));
}

// With tests recorded, they alone decide: one failure fails the step, and passing tests turn even
// a 500 into a pass. With none, the status decides, unless the test script itself threw.
TEST_F(RequestStep, StatusAndTestsDecideTheOutcome) {
  struct Case {
    std::string name;
    std::string path;
    std::string test_script;
    CellOutcome outcome;
    std::string summary;
    std::optional<std::string> error;  //!< "prefix*" matches a beginning
    // Rows that leave out the counts expect zero, so only rows whose scripts record tests need to
    // name them.
    std::uint32_t passed = 0;
    std::uint32_t failed = 0;
  };
  const std::string pass = "pm.test('ok', () => {});";
  // The throw stays inside the pm.test callback, so it is recorded as a failed test and the script
  // goes on. A throw outside a callback ends the script.
  const std::string fail = "pm.test('bad', () => { throw new Error('nope'); });";
  const std::vector<Case> cases{
      {"plain 200", "fast-ok", "", CellOutcome::Pass, "PASS (200)", std::nullopt},
      {"500 without tests", "fast-ok?status=500", "", CellOutcome::Fail, "FAIL (500)",
       "The server answered 500 Internal Server Error."},
      {"500 with passing tests", "fast-ok?status=500", pass, CellOutcome::Pass, "PASS (500)", std::nullopt, 1},
      {"404 with passing tests", "fast-ok?status=404", pass, CellOutcome::Pass, "PASS (404)", std::nullopt, 1},
      {"two pass, one fails", "fast-ok", pass + pass + fail, CellOutcome::Fail, "FAIL (200)", std::nullopt, 2, 1},
      {"test script throws first", "fast-ok", "throw new Error('broken script');", CellOutcome::Fail,
       "FAIL (200)", "Test script: *"},
      {"a failed test before the throw", "fast-ok", fail + "throw new Error('broken script');", CellOutcome::Fail,
       "FAIL (200)", std::nullopt, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SavedRequestItem request = saved("status", debug_url(c.path));
    request.test_script = c.test_script;
    const auto [cell, detail] = step(request);
    EXPECT_EQ(cell.outcome, c.outcome);
    EXPECT_EQ(cell.summary, c.summary);
    if (c.error && c.error->ends_with('*')) {
      ASSERT_TRUE(cell.error);
      // Drops the star and compares the rest as a beginning, since the wording after "Test script:
      // " comes from the script engine. The next check makes sure that the thrown message is in
      // it.
      EXPECT_TRUE(cell.error->starts_with(c.error->substr(0, c.error->size() - 1))) << *cell.error;
      EXPECT_NE(cell.error->find("broken script"), std::string::npos) << *cell.error;
    } else {
      // Also covers the rows without an expected error: the cell must then hold none, even where a
      // test failed, because that message belongs to the test's own entry.
      EXPECT_EQ(cell.error, c.error);
    }
    EXPECT_EQ(cell.tests_passed, c.passed);
    EXPECT_EQ(cell.tests_failed, c.failed);
    EXPECT_EQ(cell.tests.size(), detail.tests.size());
    // Cell and detail describe the same step, so the values they share must agree exactly, the
    // rounded duration included.
    EXPECT_EQ(detail.outcome, cell.outcome);
    EXPECT_EQ(detail.error, cell.error);
    EXPECT_EQ(detail.status_code, cell.status_code);
    EXPECT_EQ(detail.duration_ms, cell.duration_ms);
    EXPECT_EQ(cell.duration_ms * 10, std::round(cell.duration_ms * 10));
    EXPECT_EQ(detail.url, debug_url(c.path));
    EXPECT_FALSE(detail.response_headers.empty());
    // A fatal check, because the id is dereferenced on the next line; a failure here ends the
    // whole loop, not just this case.
    ASSERT_TRUE(detail.execution_id);
    auto cached = get_cached_execution(*engine.http.recent, *detail.execution_id);
    ASSERT_TRUE(cached);
    // The detail's raw request is the sent bytes of the cached execution, not text rebuilt from
    // the saved request.
    EXPECT_EQ(detail.raw_request, (*cached)->sent);
    EXPECT_TRUE(detail.raw_request.starts_with("GET /__debug/" + c.path + " HTTP/1.1\r\n")) << detail.raw_request;
  }
}

TEST_F(RequestStep, LongTestErrorsStandWholeInTheDetailOnly) {
  SavedRequestItem request = saved("long", debug_url("fast-ok"));
  request.test_script =
      "pm.test('short', () => { throw new Error('s'.repeat(100)); });"
      "pm.test('long', () => { throw new Error('x'.repeat(400)); });";
  const auto [cell, detail] = step(request);
  ASSERT_EQ(detail.tests.size(), 2u);
  ASSERT_EQ(cell.tests.size(), 2u);
  ASSERT_TRUE(detail.tests[0].error && detail.tests[1].error);
  EXPECT_NE(detail.tests[0].error->find(std::string(100, 's')), std::string::npos) << *detail.tests[0].error;
  // The short error is far below 300 bytes, so the whole entry is equal in both places.
  EXPECT_EQ(cell.tests[0], detail.tests[0]);
  const std::string& full = *detail.tests[1].error;
  EXPECT_NE(full.find(std::string(400, 'x')), std::string::npos) << full;
  // The expected text is cut from the detail's error because that starts with "Error: ": those 7
  // bytes count towards the 300, leaving room for 293 of the 400 "x".
  EXPECT_EQ(cell.tests[1].error, full.substr(0, 300) + "\u2026");
  EXPECT_EQ(cell.tests[1].name, "long");
  EXPECT_EQ(cell.tests[1].status, "failed");
}

//! A python3 peer that records each request's bytes (tests/peers/http_recorder.py).
class Recorder {
 public:
  explicit Recorder(const std::filesystem::path& log)
      : log_(log),
        port_(testing::free_tcp_port()),
        process_({"/usr/bin/python3", std::string(CORVANITE_SOURCE_DIR) + "/tests/peers/http_recorder.py",
                  std::to_string(port_), log.string()}) {}
  // The interpreter needs time to start listening, so call this before the first send; otherwise
  // the connection may be refused.
  bool ready() { return testing::PeerProcess::wait_for_tcp(port_); }
  std::string url(const std::string& rest) const { return "http://127.0.0.1:" + std::to_string(port_) + rest; }
  //! Each recorded request's bytes, in arrival order.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    std::ifstream in(log_);
    // The log holds one request per line in hex. Lines that don't decode are skipped, and the cap
    // of 1000 ends the loop however long the log is.
    for (std::string line; std::getline(in, line) && out.size() < 1000;) {
      auto bytes = hex_decode(line);
      if (bytes) out.push_back(std::move(*bytes));
    }
    return out;
  }

 private:
  std::filesystem::path log_;
  // Members are initialised in the order they are declared, and process_ takes its port argument
  // from port_, so port_ has to stay above it.
  std::uint16_t port_;
  testing::PeerProcess process_;
};

TEST_F(RequestStep, DataVariablesReachTheSendAndTheScripts) {
  Recorder recorder(dir.path() / "recorded.log");
  ASSERT_TRUE(recorder.ready());
  SavedRequestItem request = saved("data", recorder.url("/users?name={{user}}"));
  // Each mismatch throws with the value it found, so a failure shows up as a failed test whose
  // error names the wrong value.
  request.test_script =
      "pm.test('data', () => {"
      "  if (pm.iterationData.get('user') !== 'ada') throw new Error('user ' + pm.iterationData.get('user'));"
      "  if (pm.info.iteration !== 2) throw new Error('iteration ' + pm.info.iteration);"
      "  if (pm.info.iterationCount !== 5) throw new Error('count ' + pm.info.iterationCount);"
      "});"
      "console.log('row', pm.iterationData.get('user'));";
  ExecScope scope;
  // The caller chooses this id. The step must report it unchanged in the detail and store the
  // execution under it, as the last check of this test confirms.
  scope.execution_id = "data-run:run-1:2:0";
  scope.variables = std::make_shared<const std::vector<std::pair<std::string, std::string>>>(
      std::vector<std::pair<std::string, std::string>>{{"user", "ada"}});
  // The first number is what scripts read as pm.info.iteration, the second as
  // pm.info.iterationCount; swapping them would fail the script's test.
  scope.iteration = std::pair<std::uint32_t, std::uint32_t>{2, 5};
  const auto [cell, detail] = step(request, scope);
  EXPECT_EQ(cell.outcome, CellOutcome::Pass) << cell.summary << " " << cell.error.value_or("");
  EXPECT_EQ(cell.tests_passed, 1u);
  ASSERT_FALSE(cell.tests.empty());
  EXPECT_EQ(cell.tests[0].error, std::nullopt);
  EXPECT_EQ(detail.variables, (std::vector<DataVariable>{{"user", "ada"}}));
  EXPECT_EQ(detail.execution_id, "data-run:run-1:2:0");
  ASSERT_EQ(detail.console.size(), 1u);
  EXPECT_EQ(detail.console[0].message, "row ada");
  // After a completed send the URL is shown with its variables filled in, unlike the refused
  // connection above, which keeps the saved text.
  EXPECT_EQ(cell.url, recorder.url("/users?name=ada"));
  const auto recorded = recorder.requests();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_TRUE(recorded[0].starts_with("GET /users?name=ada HTTP/1.1\r\n")) << recorded[0];
  // Compares with the bytes the peer read from the socket, so the detail shows what really went
  // over the wire.
  EXPECT_EQ(detail.raw_request, recorded[0]);
  EXPECT_FALSE(detail.raw_request_truncated);
  EXPECT_TRUE(get_cached_execution(*engine.http.recent, "data-run:run-1:2:0"));
}

TEST_F(RequestStep, BodyIsKeptUpToTheCaptureLimit) {
  Recorder recorder(dir.path() / "recorded.log");
  ASSERT_TRUE(recorder.ready());
  struct Case {
    std::size_t limit;
    std::size_t kept;  //!< the body is "€" (three bytes) repeated: the cut moves back to a boundary
  };
  // 65536 is 3 × 21845 + 1, so one byte is given up; 2048 is 3 × 682 + 2, so two are. The last
  // limit is larger than the body, which is then kept whole and not marked as truncated.
  for (const auto& c : std::vector<Case>{{65536, 65535}, {2048, 2046}, {200000, 100000}}) {
    SCOPED_TRACE(c.limit);
    const auto [cell, detail] = step(saved("body", recorder.url("/body?bytes=100000")), {}, c.limit);
    EXPECT_EQ(cell.outcome, CellOutcome::Pass);
    // The size counts the whole body received, whatever the capture limit kept of it.
    EXPECT_EQ(cell.size_bytes, 100000u);
    EXPECT_EQ(detail.size_bytes, 100000u);
    EXPECT_EQ(detail.body.size(), c.kept);
    EXPECT_TRUE(is_valid_utf8(detail.body));
    EXPECT_EQ(detail.body_truncated, c.kept < 100000);
    EXPECT_FALSE(detail.body_is_json);
  }
}

TEST_F(RequestStep, QueryApiKeyIsMaskedInTheCellAsInTheHistoryRow) {
  // The name stored here must equal the text after "$keychain:" in the auth settings below, or the
  // reference finds no value.
  ASSERT_TRUE(set_secret(storage().vault, "auth:req:keyed:api_key.value", "query-key-secret"));
  SavedRequestItem request = saved("keyed", debug_url("fast-ok"));
  request.auth.type = AuthType::ApiKey;
  request.auth.api_key = {"api_key", "$keychain:auth:req:keyed:api_key.value", ApiKeyLocation::Query};
  const auto [cell, detail] = step(request);
  ASSERT_EQ(cell.outcome, CellOutcome::Pass) << cell.error.value_or("");
  // Reads the newest history row straight from the database file with the sqlite3 tool,
  // independently of the engine's own code. The tool ends its output with a newline, hence the
  // "\n" in the comparison.
  const std::string history_url = testing::shell_output(
      "sqlite3 -readonly " + testing::shell_quote((dir.path() / "corvanite.db").string()) +
      " 'SELECT url FROM history_entries ORDER BY rowid DESC LIMIT 1'");
  EXPECT_EQ(cell.url + "\n", history_url);
  EXPECT_NE(cell.url.find("api_key=********"), std::string::npos) << cell.url;
  EXPECT_EQ(cell.url.find("query-key-secret"), std::string::npos) << cell.url;
  // Only the cell is masked; the detail keeps the URL as sent, with the real key.
  EXPECT_NE(detail.url.find("api_key=query-key-secret"), std::string::npos) << detail.url;
}

// Steps of one saved request at the same time (two runs of a collection, or a run beside
// that request's editor tab) do not end each other.
TEST_F(RequestStep, ConcurrentStepsOfOneSavedRequestBothComplete) {
  // The server's 300 ms delay keeps the first step in flight while the second one starts, so the
  // two overlap.
  const SavedRequestItem request = saved("shared", debug_url("fast-ok?delay_ms=300"));
  std::vector<std::future<RequestStepOutcome>> running;
  for (int i = 0; i < 2; ++i) {
    ExecScope scope;
    // The execution ids differ while the saved request's id is the same, so a step that cancelled
    // others by saved request would end its neighbour here.
    scope.execution_id = "data-run:concurrent:" + std::to_string(i) + ":0";
    running.push_back(testing::start(*engine.runtime, execute_request_step(scope, engine, request, 65536)));
  }
  // Waiting starts only after both steps are running; finishing each inside the first loop would
  // run them one after the other.
  for (auto& future : running) {
    const RequestStepOutcome outcome = testing::finish(future);
    EXPECT_EQ(outcome.cell.outcome, CellOutcome::Pass) << outcome.cell.error.value_or("");
    EXPECT_EQ(outcome.cell.status_code, 200);
  }
}

}  // namespace
}  // namespace corvanite
