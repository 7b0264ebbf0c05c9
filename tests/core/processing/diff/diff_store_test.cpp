// Open diffs on a real engine: sides from real history entries (one offloaded, one
// tampered with) and real executions of the built-in test server, the store's limit and
// revisions, and Run & Diff against two Python servers on loopback.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/http/recent_executions.h"
#include "core/models/request_tab.h"
#include "core/pipeline/execute.h"
#include "core/processing/diff/diff_side.h"
#include "core/processing/diff/diff_store.h"
#include "core/runner/environment_diff.h"
#include "core/runtime/runtime.h"
#include "core/servers/local_server_registry.h"
#include "core/demo_servers/test_server/test_server.h"
#include "core/storage/environments.h"
#include "core/storage/history.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

// Runs diffs through a working engine, from stored responses to an open session. history_entry()
// and execute() each produce a response and return its id; open() loads two such sources as sides,
// registers them as a session in engine.diffs and computes the first revision. Tests then read the
// report, or fetch the session by its diff_id to compute further revisions and read their texts.
// The derived fixture adds environments and small Python servers, so that one request can be sent
// to two places and the answers compared. Sources must exist before open(), and a session must be
// computed before its texts can be read.
class DiffStoreTest : public testing::EngineFixture {
 protected:
  std::string history_entry(std::string body, std::string content_type = "application/json") {
    HistoryInsert insert;
    insert.url = "http://example.test/items";
    insert.status_code = 200;
    // This is the only timing that a history side has here; it shows up in the report as 12,000
    // microseconds.
    insert.duration_ms = 12;
    insert.response_headers = {{"h-0", "Content-Type", content_type, "", true}};
    insert.response_body = body;
    auto entry = insert_history_entry(storage(), insert);
    EXPECT_TRUE(entry.has_value()) << entry.error().message;
    return entry->id;
  }

  // Both sides are loaded before anything is registered, so a failure on either one leaves the
  // store as it was. The error keeps its kind and gains the side's name in front, and when both
  // sides are bad the left one is reported.
  Result<ResponseDiffReport> open(const DiffSource& left, const DiffSource& right, const DiffOptions& options = {}) {
    auto l = load_diff_side(storage(), *engine.http.recent, left);
    if (!l) return std::unexpected(with_error_context(l.error(), "Left"));
    auto r = load_diff_side(storage(), *engine.http.recent, right);
    if (!r) return std::unexpected(with_error_context(r.error(), "Right"));
    auto session = register_response_diff(*engine.diffs, std::move(*l), std::move(*r));
    return compute_diff_revision(*session, options);
  }

  // Sends through the real pipeline and blocks until the response is in. The id returned is what
  // open() looks up among the recent executions; after a failed send it is an empty string.
  std::string execute(const std::string& url) {
    RequestTabState tab = new_request_tab("tab-diff", "Diff");
    tab.url = url;
    auto result = testing::run_sync(*engine.runtime, pipeline::run_request_boxed(engine, default_exec_scope(), tab));
    EXPECT_TRUE(result.has_value()) << result.error().message;
    return result ? result->execution_id : std::string();
  }
};

// Records numbered changed_from and above carry i + 1 as their value instead of i. Passing
// changed_from equal to count therefore gives the unmodified list, and two lists of the same count
// differ in count - changed_from values.
std::string records_json(int count, int changed_from) {
  std::string out = R"({"generated_at":"t1","records":[)";
  for (int i = 0; i < count; ++i) {
    out += std::string(i ? "," : "") + R"({"id":)" + std::to_string(i) + R"(,"name":"record )" +
           std::to_string(i) + R"(","value":)" + std::to_string(i >= changed_from ? i + 1 : i) + "}";
  }
  return out + "]}";
}

TEST_F(DiffStoreTest, HistorySidesOffloadedAndTampered) {
  // Records 7,990 to 7,999 differ, which is where the ten changes expected below come from. The
  // altered values keep their four digits, so the unmodified list on the left has the same length
  // and is over the threshold too.
  const std::string big = records_json(8'000, 7'990);  // over 256 KB: offloaded
  ASSERT_GT(big.size(), kHistoryOffloadThreshold);
  const std::string left_id = history_entry(records_json(8'000, 8'000));
  const std::string right_id = history_entry(big);
  // One label has blanks to trim, and the other is empty so that a label has to be made from the
  // entry.
  auto report = open({DiffSourceKind::History, left_id, " Before "}, {DiffSourceKind::History, right_id, ""});
  ASSERT_TRUE(report.has_value()) << report.error().message;
  EXPECT_EQ(report->revision, 1u);
  EXPECT_EQ(report->diff_id.size(), 41u);
  EXPECT_EQ(report->left.label, "Before");
  // The 35 are bytes, not characters: the middle dot takes two of them.
  EXPECT_EQ(report->right.label.substr(0, 35), "GET http://example.test/items · 20");
  EXPECT_EQ(report->left.source_kind, "history");
  EXPECT_EQ(report->left.status_text, "OK");
  EXPECT_EQ(report->left.http_version, "");
  EXPECT_EQ(report->left.total_us, 12'000u);
  EXPECT_EQ(report->left.content_type, "application/json");
  // A history entry has a duration but no phases, so the timing table below shrinks to its total.
  EXPECT_FALSE(report->left.timing.has_value());
  EXPECT_EQ(report->right.body_size_bytes, big.size());
  EXPECT_EQ(report->body.mode, BodyDiffMode::Json);
  EXPECT_EQ(report->body.changes_total, 10u);
  ASSERT_EQ(report->timing.size(), 1u);
  EXPECT_EQ(report->timing[0].phase, "Total");

  // Tamper with the offloaded file: the loader's integrity error behind "Left: ".
  const auto entry = load_history_entry_body(storage(), right_id);
  ASSERT_TRUE(entry.has_value());
  ASSERT_TRUE(entry->entry.offloaded_body_path.has_value());
  {
    // Opening for both input and output keeps the existing content. One byte is overwritten in
    // place, so the length stays the same and the digest is what gives the change away. The inner
    // scope closes the file, which flushes the write before the entry is loaded again.
    std::fstream file(*entry->entry.offloaded_body_path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(10);
    file.put('#');
  }
  const std::size_t before = engine.diffs->open.size();
  // The damaged entry is now on the left and the missing one, further down, on the right, so that
  // both prefixes are checked.
  auto tampered = open({DiffSourceKind::History, right_id, ""}, {DiffSourceKind::History, left_id, ""});
  ASSERT_FALSE(tampered.has_value());
  EXPECT_EQ(tampered.error().kind, CoreErrorKind::StorageError);
  EXPECT_TRUE(tampered.error().message.starts_with("Left: SHA-256 integrity mismatch for offloaded response '"))
      << tampered.error().message;
  // The failed load came before registration, so no half-built session is left behind.
  EXPECT_EQ(engine.diffs->open.size(), before);
  auto missing = open({DiffSourceKind::History, left_id, ""}, {DiffSourceKind::History, "nope", ""});
  EXPECT_EQ(missing.error().message, "Right: History entry 'nope' not found");
}

TEST_F(DiffStoreTest, ExecutionSidesAndBinaryPair) {
  engine.servers->add(new_debug_server_slot(engine.runtime, 0));
  // The port is taken from the running server, so the test does not rely on a fixed one being
  // free.
  const auto port = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const std::string small = execute(base + "/__debug/huge-json?size_kb=16");
  const std::string large = execute(base + "/__debug/huge-json?size_kb=64");
  auto report = open({DiffSourceKind::Execution, small, ""}, {DiffSourceKind::Execution, large, "Large"});
  ASSERT_TRUE(report.has_value()) << report.error().message;
  // With an empty label, an execution is named after its method and full URL, query included.
  EXPECT_EQ(report->left.label, "GET " + base + "/__debug/huge-json?size_kb=16");
  EXPECT_EQ(report->left.source_kind, "execution");
  EXPECT_TRUE(report->left.timing.has_value());
  EXPECT_FALSE(report->left.http_version.empty());
  EXPECT_EQ(report->body.mode, BodyDiffMode::Json);
  EXPECT_FALSE(report->body.identical);
  EXPECT_GT(report->body.changes_total, 0u);
  EXPECT_EQ(report->timing.back().phase, "Total");
  // Six phases and the total make seven rows; a row for auth round-trips would be an eighth.
  EXPECT_GE(report->timing.size(), 7u);

  // One of each: an execution against a history entry.
  const std::string entry = history_entry(records_json(3, 3));
  auto mixed = open({DiffSourceKind::Execution, small, ""}, {DiffSourceKind::History, entry, ""});
  ASSERT_TRUE(mixed.has_value());
  EXPECT_EQ(mixed->right.source_kind, "history");
  EXPECT_EQ(mixed->body.mode, BodyDiffMode::Json);

  // A binary pair: the same bytes on both sides.
  const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // These are two separate entries with equal bytes, so "identical" has to come from the content
  // and not from a shared id.
  const std::string a = history_entry(png, "image/png");
  const std::string b = history_entry(png, "image/png");
  auto binary = open({DiffSourceKind::History, a, ""}, {DiffSourceKind::History, b, ""});
  ASSERT_TRUE(binary.has_value());
  EXPECT_EQ(binary->body.mode, BodyDiffMode::Binary);
  ASSERT_EQ(binary->body.notes.size(), 1u);
  EXPECT_TRUE(binary->body.notes[0].ends_with("identical.")) << binary->body.notes[0];
  auto session = get_response_diff(*engine.diffs, binary->diff_id);
  ASSERT_TRUE(session.has_value());
  // Revision 1 exists and can be read; a binary body simply has an empty text, which is not an
  // error.
  EXPECT_EQ(read_diff_text(**session, 1, "left").value(), "");

  auto gone = open({DiffSourceKind::Execution, "exec-gone", ""}, {DiffSourceKind::Execution, small, ""});
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().kind, CoreErrorKind::NotFound);
  EXPECT_EQ(gone.error().message, "Left: Execution 'exec-gone' is no longer cached. Send the request again.");
  stop_debug_server(*local_server(engine, kTestServerId));
}

TEST_F(DiffStoreTest, StoreKeepsEightAndTheNewestRevisionsTexts) {
  const std::string a = history_entry(R"({"a":1})");
  const std::string b = history_entry(R"({"a":2})");
  std::vector<std::string> ids;
  // The ninth registration pushes out the first session. Ids 1 to 8 remain, which is the limit of
  // eight.
  for (int i = 0; i < 9; ++i) {
    auto report = open({DiffSourceKind::History, a, ""}, {DiffSourceKind::History, b, ""});
    ASSERT_TRUE(report.has_value());
    ids.push_back(report->diff_id);
    if (i == 0) {
      // Recomputing the first one does not protect it.
      auto first = get_response_diff(*engine.diffs, ids[0]);
      compute_diff_revision(**first, {});
    }
  }
  // The same two entries were compared both times, so an id belongs to a session and is not
  // derived from its sources.
  EXPECT_NE(ids[0], ids[1]);
  auto dropped = get_response_diff(*engine.diffs, ids[0]);
  ASSERT_FALSE(dropped.has_value());
  EXPECT_EQ(dropped.error().message, "Diff '" + ids[0] + "' is no longer open. Compare the responses again.");
  for (int i = 1; i < 9; ++i) EXPECT_TRUE(get_response_diff(*engine.diffs, ids[i]).has_value());

  auto session = *get_response_diff(*engine.diffs, ids[8]);
  DiffOptions sorted;
  sorted.sort_keys = true;
  // open() already computed revision 1. Computing again with the same options still takes a new
  // number, here 2 and then 3.
  EXPECT_EQ(compute_diff_revision(*session, sorted).revision, 2u);
  EXPECT_EQ(compute_diff_revision(*session, sorted).revision, 3u);
  // Texts are kept for the newest revision alone, so from here on 3 can be read and 2 cannot.
  EXPECT_EQ(read_diff_text(*session, 3, "left").value(), "{\n  \"a\": 1\n}\n");
  EXPECT_EQ(read_diff_text(*session, 3, "right").value(), "{\n  \"a\": 2\n}\n");
  EXPECT_EQ(read_diff_text(*session, 2, "left").error().message, "Revision 2 of this diff was replaced by a newer one");
  // The revision is checked before the side: a stale revision with a wrong side name reports the
  // revision. The same name with revision 3 gets as far as the side check.
  EXPECT_EQ(read_diff_text(*session, 2, "Left").error().message, "Revision 2 of this diff was replaced by a newer one");
  // Side names are matched exactly, with a lower-case first letter.
  const auto side = read_diff_text(*session, 3, "Left");
  EXPECT_EQ(side.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(side.error().message, "Unknown diff side 'Left' (expected 'left' or 'right')");

  auto l = load_diff_side(storage(), *engine.http.recent, {DiffSourceKind::History, a, ""});
  // Registers directly instead of through open(), which would compute at once. This is how a
  // session without any revision comes about.
  auto fresh = register_response_diff(*engine.diffs, std::move(*l), *load_diff_side(storage(), *engine.http.recent,
                                                                                       {DiffSourceKind::History, a, ""}));
  EXPECT_EQ(read_diff_text(*fresh, 1, "left").error().message, "This diff has not been computed yet");
  EXPECT_TRUE(compute_diff_revision(*fresh, {}).identical);  // both sides name the same response
}

//! A Python HTTP server on a free loopback port: answers `body` as JSON, or holds every
//! connection without answering when `body` is empty. Stopped when it goes.
class PythonServer {
 public:
  // Returns once the child has printed its port, and by then its socket is already listening, so a
  // request can follow at once. If the pipe, the fork or Python fails, port() stays 0, which a
  // test can assert on.
  explicit PythonServer(const std::string& body) {
    // Port 0 lets the system choose, and the script reports the choice on its output. The flush
    // matters: output to a pipe is buffered, and the constructor would wait forever for a line
    // that never left the child. Each connection gets its own thread, so one server can hold two
    // requests at the same time.
    const std::string script =
        "import http.server, socketserver, sys, time\n"
        "body = sys.argv[1].encode()\n"
        "class H(http.server.BaseHTTPRequestHandler):\n"
        "  def do_GET(self):\n"
        "    if not body:\n"
        "      time.sleep(30); return\n"
        "    self.send_response(200); self.send_header('Content-Type', 'application/json')\n"
        "    self.send_header('Content-Length', str(len(body))); self.end_headers(); self.wfile.write(body)\n"
        "  def log_message(self, *a): pass\n"
        "class S(socketserver.ThreadingMixIn, http.server.HTTPServer): daemon_threads = True\n"
        "s = S(('127.0.0.1', 0), H)\n"
        "print(s.server_address[1], flush=True)\n"
        "s.serve_forever()\n";
    // The process id separates test processes running side by side, and the counter separates
    // servers within one process.
    path_ = std::filesystem::temp_directory_path() / ("corvanite-diff-server-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(counter_++) + ".py");
    // The stream is a temporary, so the file is written out and closed before the child starts
    // reading it.
    std::ofstream(path_) << script;
    // With exec, Python takes the place of the shell under the same process id, so the signal sent
    // by the destructor reaches the server itself. The body is wrapped in single quotes and must
    // not contain one.
    const std::string command = "exec python3 '" + path_.string() + "' '" + body + "'";
    int fds[2];
    // An early return leaves pid_ at -1 and port_ at 0, which the destructor and the tests can
    // tell from a running server.
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    char buffer[16] = {};
    std::size_t n = 0;
    // Reads a byte at a time up to the line feed, leaving the last byte of the buffer zero as a
    // terminator. The parent has closed its own write end, so a child that dies early gives end of
    // file here instead of a hang. The line feed may already be in the buffer, but atoi stops at
    // it.
    while (n < sizeof(buffer) - 1) {
      const auto r = ::read(fds[0], buffer + n, 1);
      if (r <= 0 || buffer[n] == '\n') break;
      ++n;
    }
    ::close(fds[0]);
    port_ = static_cast<std::uint16_t>(std::atoi(buffer));
  }
  ~PythonServer() {
    // A pid of -1 must never reach kill, where it stands for every process the caller may signal.
    // Waiting afterwards reaps the child, so none is left as a zombie.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove(path_);
  }
  std::uint16_t port() const { return port_; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

class EnvironmentDiffTest : public DiffStoreTest {
 protected:
  // Both environments define the same variable with different ports, so the one URL in tab() leads
  // to a different server in each. The method returns void because a fatal googletest assertion
  // needs that; a failure here ends this helper, not the calling test.
  void environment(const std::string& id, const std::string& name, std::uint16_t port) {
    EnvironmentVariable variable;
    variable.key = "API_BASE_URL";
    variable.value = "http://127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(save_environment(storage(), "ws-default", id, name, false, {variable}, {}).has_value());
  }

  // The tab id is part of the contract: cancelling goes by it, and the keys of the two sends begin
  // with it.
  RequestTabState tab() {
    RequestTabState t = new_request_tab("tab-env", "Env");
    t.url = "{{API_BASE_URL}}/status";
    return t;
  }
};

TEST_F(EnvironmentDiffTest, SendsAgainstBothEnvironmentsAndOpensADiff) {
  // The two answers differ in env and agree on n, so exactly one change, $.env, is expected.
  PythonServer staging(R"({"env":"staging","n":1})");
  PythonServer production(R"({"env":"production","n":1})");
  ASSERT_NE(staging.port(), 0);
  environment("env-staging", "Staging", staging.port());
  environment("env-prod", "Production", production.port());
  // Counted beforehand because the check below is on growth: the run must add two entries, one for
  // each send.
  const auto entries_before = search_history(storage(), "", 500)->entries.size();
  auto report = testing::run_sync(*engine.runtime, run_environment_diff(engine, *engine.runtime, tab(), "env-staging",
                                                                        "env-prod", DiffOptions{}));
  ASSERT_TRUE(report.has_value()) << report.error().message;
  EXPECT_EQ(report->revision, 1u);
  EXPECT_EQ(report->left.environment_name, "Staging");
  EXPECT_EQ(report->right.environment_name, "Production");
  EXPECT_EQ(report->left.source_kind, "execution");
  ASSERT_EQ(report->body.changes.size(), 1u);
  EXPECT_EQ(report->body.changes[0].path, "$.env");
  EXPECT_TRUE(get_response_diff(*engine.diffs, report->diff_id).has_value());
  auto history = search_history(storage(), "", 500);
  ASSERT_TRUE(history.has_value());
  EXPECT_EQ(history->entries.size(), entries_before + 2);
  // History holds the URL as it was sent, with the variable already replaced.
  EXPECT_EQ(history->entries[0].url.find("http://127.0.0.1:"), 0u);

  // An unknown environment is reported by its id, without the Left or Right prefix that open()
  // would add.
  auto unknown = testing::run_sync(*engine.runtime, run_environment_diff(engine, *engine.runtime, tab(), "env-staging",
                                                                         "env-nope", DiffOptions{}));
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message, "Environment 'env-nope' not found");
}

TEST_F(EnvironmentDiffTest, CancelStopsBothSendsAndOpensNothing) {
  // An empty body makes the server hold its connections, so the sends cannot finish before they
  // are cancelled. Both environments may share it, since it handles requests in parallel.
  PythonServer holding("");
  environment("env-a", "Alpha", holding.port());
  environment("env-b", "Beta", holding.port());
  // Nothing is running for this tab yet, so there is nothing to cancel.
  EXPECT_FALSE(cancel_environment_diff(engine, "tab-env"));
  // Started without waiting, because this thread has to do the cancelling while the run is under
  // way.
  auto future = testing::start(*engine.runtime, run_environment_diff(engine, *engine.runtime, tab(), "env-a", "env-b",
                                                                     DiffOptions{}));
  // Bounded wait for both sends to be in flight.
  ASSERT_TRUE(corvanite::testing::poll_until(
      [&] {
        // The two sends have separate keys made from the tab id and the side. Both must be
        // present, so that the single cancel below has two requests to stop.
        return engine.http.in_flight->find("tab-env::env-diff-left").has_value() &&
               engine.http.in_flight->find("tab-env::env-diff-right").has_value();
      },
      std::chrono::seconds(5)));
  EXPECT_TRUE(cancel_environment_diff(engine, "tab-env"));
  // The first call has already used up the run, so a repeat finds nothing, even though the result
  // has not been collected yet.
  EXPECT_FALSE(cancel_environment_diff(engine, "tab-env"));
  const std::size_t open_before = engine.diffs->open.size();
  auto result = testing::finish(future);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, CoreErrorKind::Cancelled);
  // The prefix is the name of the left environment rather than "Left", and one error stands for
  // both cancelled sends.
  EXPECT_EQ(result.error().message, "Alpha: The request was cancelled before it finished");
  EXPECT_EQ(engine.diffs->open.size(), open_before);
}

}  // namespace
}  // namespace corvanite
