#include "desktop/commands/loadtest_commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/loadtest/commands.h"
#include "core/loadtest/report_json.h"
#include "core/loadtest/start.h"
#include "core/loadtest/store.h"
#include "desktop/bridge/binder.h"
#include "desktop/commands/on_blocking_pool.h"

namespace corvanite::desktop {
namespace {

// Every event goes out as its compact text; one that cannot be delivered (the page is
// gone) is dropped and the run goes on.
boost::asio::awaitable<Result<std::string>> loadtest_start(LoadTestConfig config, Channel<LoadTestEvent> on_event,
                                                           const CoreEngine& engine) {
  auto sink = [channel = std::move(on_event)](const LoadTestEvent& event) {
    return channel.send_json_text(load_test_event_json(event));
  };
  co_return co_await start_load_test(engine, std::move(config), std::move(sink));
}

bool loadtest_cancel(std::string run_id, const CoreEngine& engine) { return cancel_load_test(engine, run_id); }

std::optional<std::string> loadtest_running(const CoreEngine& engine) { return running_load_test_id(engine); }

Result<std::vector<LoadTestRunSummary>> loadtest_history(const CoreEngine& engine, std::uint32_t limit) {
  return list_load_test_runs(engine.storage, limit);
}

Result<LoadTestReport> loadtest_report(const CoreEngine& engine, std::string run_id) {
  return read_load_test_report(engine.storage, run_id);
}

Result<bool> loadtest_delete(const CoreEngine& engine, std::string run_id) {
  return delete_load_test_run(engine.storage, run_id);
}

Result<std::uint32_t> loadtest_clear_history(const CoreEngine& engine) { return clear_load_test_runs(engine.storage); }

// The path is taken as given; the whole file is replaced, or left as it was when the
// write fails.
Status loadtest_export(const CoreEngine& engine, std::string run_id, LoadExportFormat format, std::string path) {
  return export_load_test_report(engine.storage, run_id, format, path);
}

//! What each command did not save when the database stayed held (held_refusal.h).
constexpr char kLoadTestNotDeleted[] = "the load test run was not deleted";
constexpr char kLoadTestsNotCleared[] = "the load test history was not cleared";

}  // namespace

std::vector<CommandRow> loadtest_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&loadtest_start>(
      "loadtest_start", {"config", "onEvent"},
      "Start a load test (QRX-803); a telemetry snapshot streams every 250 ms over a\n"
      "`desktop::Channel`, then the final report. Resolves with the run id once the target\n"
      "hosts answered (an unreachable host fails here)."));
  rows.push_back(bind_command<&loadtest_cancel>("loadtest_cancel", {"runId"},
                                                "Stop the running load test (its report is still produced)."));
  rows.push_back(bind_command<&loadtest_running>("loadtest_running", {}, "Id of the running load test, if any."));
  rows.push_back(bind_command<on_blocking_pool<&loadtest_history>>("loadtest_history", {"limit"},
                                                                   "Stored load test runs, newest first."));
  rows.push_back(bind_command<on_blocking_pool<&loadtest_report>>("loadtest_report", {"runId"}, ""));
  rows.push_back(bind_command<writes_on_blocking_pool<&loadtest_delete, kLoadTestNotDeleted>>(
      "loadtest_delete", {"runId"}, ""));
  rows.push_back(bind_command<writes_on_blocking_pool<&loadtest_clear_history, kLoadTestsNotCleared>>(
      "loadtest_clear_history", {}, ""));
  rows.push_back(bind_command<on_blocking_pool<&loadtest_export>>(
      "loadtest_export", {"runId", "format", "path"},
      "Write a stored report as JSON or a self-contained HTML page."));
  return rows;
}

}  // namespace corvanite::desktop
