#include "core/runner/data_driven/request_step.h"

#include <chrono>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "core/http/recent_executions.h"
#include "core/http/stored_result.h"
#include "core/pipeline/chain_run.h"
#include "core/pipeline/execute.h"
#include "core/runner/data_driven/data_run_stats.h"
#include "core/runner/run_record_mask.h"
#include "core/storage/environment_records.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {
namespace {

std::string cut_for_cell(std::string_view text, std::size_t max_bytes) {
  TruncatedText cut = truncate_text(text, max_bytes);
  if (cut.cut) cut.text += kCellEllipsis;
  return std::move(cut.text);
}

//! The detail as it stands before the send: who and what, with the data of the step.
DataRunCellDetail prefilled_step_detail(const ExecScope& scope, const SavedRequestItem& request) {
  DataRunCellDetail detail;
  detail.request_id = request.id;
  detail.request_name = request.name;
  if (scope.variables) {
    detail.variables.reserve(scope.variables->size());
    for (const auto& [name, value] : *scope.variables) detail.variables.push_back({name, value});
  }
  detail.method = std::string(kHttpMethodNames[static_cast<std::size_t>(request.method)]);
  detail.url = request.url;
  detail.outcome = CellOutcome::Skipped;
  return detail;
}

//! The cell of a send that gave no response. Its message may quote the host or the URL
//! the send was given: the cell shows it masked, the summary cut from the masked text.
void fill_failed_step(const CoreError& error, const SavedRequestItem& request, double duration_ms,
                      const RunRecordMask& words, RequestStepOutcome& step) {
  const bool skipped =
      error.kind == CoreErrorKind::ScriptError && std::string_view(error.message).ends_with(kScriptSkippedRequest);
  const std::string text = skipped ? std::string(kScriptSkippedRequest) : error.display();
  const std::string shown = words.text(text);
  DataRunCell& cell = step.cell;
  cell.outcome = skipped ? CellOutcome::Skipped : CellOutcome::Error;
  cell.summary = skipped ? std::string("SKIPPED") : error_cell_summary(shown);
  cell.url = request.url;
  cell.error = shown;
  cell.duration_ms = duration_ms;
  step.detail.outcome = cell.outcome;
  step.detail.duration_ms = duration_ms;
  step.detail.error = text;
}

//! "Pre-request script: …" or "Test script: …" of the first phase that reported an error.
std::optional<std::string> first_script_error(const ScriptReport& report) {
  for (const auto& phase : report.phases) {
    if (!phase.error) continue;
    return fmt::format("{} script: {}", phase.phase == ScriptPhase::PreRequest ? "Pre-request" : "Test", *phase.error);
  }
  return std::nullopt;
}

//! A test as a record keeps it: its name and error masked.
ScriptTestResult stored_test_result(const ScriptTestResult& test, const RunRecordMask& words) {
  ScriptTestResult stored{words.text(test.name), test.status, test.error};
  words.mask(stored.error);
  return stored;
}

//! The cell and detail of a send that got a response.
void fill_answered_step(HttpExecutionResult result, const RunContext& engine, std::size_t capture_limit,
                        const RunRecordMask& words, RequestStepOutcome& step) {
  ScriptReport report = result.scripts ? std::move(*result.scripts) : ScriptReport{};
  DataRunCell& cell = step.cell;
  DataRunCellDetail& detail = step.detail;
  for (const auto& test : report.tests) {
    if (test.status == "passed") ++cell.tests_passed;
    if (test.status == "failed") ++cell.tests_failed;
  }
  const bool has_tests = !report.tests.empty();
  const std::optional<std::string> script_error = first_script_error(report);
  const std::string status = std::to_string(result.status_code);
  if (cell.tests_failed > 0) {
    cell.outcome = CellOutcome::Fail;
  } else if (script_error) {
    cell.outcome = CellOutcome::Fail;
    detail.error = script_error;
  } else if (result.status_code >= 400 && !has_tests) {
    cell.outcome = CellOutcome::Fail;
    detail.error = fmt::format("The server answered {} {}.", status, result.status_text);
  } else {
    cell.outcome = CellOutcome::Pass;
  }
  cell.summary = fmt::format("{} ({})", cell.outcome == CellOutcome::Pass ? "PASS" : "FAIL", status);
  cell.duration_ms = std::round(static_cast<double>(result.timing.total_us) / 100.0) / 10.0;
  cell.size_bytes = result.body_size_bytes;
  cell.status_code = result.status_code;
  // What is stored and reported (the run history, the reports) carries the URL as the
  // history row does, its secrets masked; the drill-down in memory keeps it as sent.
  cell.url = result.stored_url.empty() ? detail.url : result.stored_url;
  cell.tests.reserve(report.tests.size());
  for (const auto& test : report.tests) cell.tests.push_back(shorten_test_result(stored_test_result(test, words)));
  cell.next_request = std::move(report.next_request);

  cell.error = detail.error;
  words.mask(cell.error);

  detail.outcome = cell.outcome;
  detail.duration_ms = cell.duration_ms;
  detail.size_bytes = result.body_size_bytes;
  detail.status_code = result.status_code;
  detail.method = std::move(result.method);
  detail.url = std::move(result.final_url);
  detail.request_headers = std::move(result.request_headers);
  detail.status_text = std::move(result.status_text);
  detail.response_headers = std::move(result.headers);
  // The stored cell keeps what the send said of secrets sent empty; the others stay in
  // the drill-down, as they may quote a URL the server chose.
  for (const auto& warning : result.warnings) {
    if (is_unreadable_secret_warning(warning)) cell.warnings.push_back(warning);
  }
  detail.warnings = std::move(result.warnings);
  if (auto cached = get_cached_execution(*engine.http.recent, result.execution_id)) {
    TruncatedText raw = truncate_text(utf8_lossy((*cached)->sent), kStepRawRequestBytes);
    detail.raw_request = std::move(raw.text);
    detail.raw_request_truncated = raw.cut;
  }
  TruncatedText body = truncate_text(result.body_preview, capture_limit);
  detail.body = std::move(body.text);
  detail.body_truncated = body.cut || result.body_preview_truncated;
  detail.body_is_json = result.body_is_json;
  detail.tests = std::move(report.tests);
  detail.console = std::move(report.console);
  detail.execution_id = std::move(result.execution_id);
}

}  // namespace

TruncatedText truncate_text(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return {std::string(text), false};
  return {std::string(utf8_prefix(text, max_bytes)), true};
}

ScriptTestResult shorten_test_result(const ScriptTestResult& test) {
  ScriptTestResult shortened{test.name, test.status, std::nullopt};
  if (test.error) shortened.error = cut_for_cell(*test.error, kCellTestErrorBytes);
  return shortened;
}

void mask_stored_cell(DataRunCell& cell, const RunRecordMask& mask) {
  if (mask.empty()) return;
  mask.mask(cell.error);
  mask.mask(cell.summary);
  for (ScriptTestResult& test : cell.tests) {
    mask.mask(test.name);
    mask.mask(test.error);
  }
}

void mask_stored_rows(std::vector<DataRunRow>& rows, const RunRecordMask& mask) {
  if (mask.empty()) return;
  for (DataRunRow& row : rows) {
    for (DataRunCell& cell : row.steps) mask_stored_cell(cell, mask);
    mask.mask(row.note);
  }
}

void mask_stored_stats(DataRunStats& stats, const RunRecordMask& mask) {
  if (mask.empty()) return;
  for (TestStat& test : stats.tests) {
    mask.mask(test.name);
    mask.mask(test.last_error);
  }
}

std::string error_cell_summary(std::string_view error_text) {
  std::string_view line = error_text.substr(0, error_text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  line = trim_unicode_whitespace(line);
  if (line.empty()) return "ERROR";
  return "ERROR: " + cut_for_cell(line, kCellErrorReasonBytes);
}

boost::asio::awaitable<RequestStepOutcome> execute_request_step(ExecScope scope, const RunContext& engine,
                                                                const SavedRequestItem& request,
                                                                std::size_t capture_limit) {
  RequestStepOutcome step;
  step.detail = prefilled_step_detail(scope, request);
  const auto started = std::chrono::steady_clock::now();
  if (!scope.cancel_key && scope.execution_id) scope.cancel_key = scope.execution_id;
  // Every send of the step (upstream requests, a script's sends, its own) tells the cell's
  // mask what it knew to be secret.
  auto words = std::make_shared<RunRecordMask>();
  scope.on_storage_mask = [words, also = std::move(scope.on_storage_mask)](std::shared_ptr<const StorageMask> mask) {
    if (!mask) return;
    words->add_every_secret(*mask);
    if (also) also(std::move(mask));
  };
  auto sending = pipeline::run_request_boxed(engine, std::move(scope), saved_request_to_tab(request));
  auto sent = co_await std::move(sending);
  if (!sent) {
    fill_failed_step(sent.error(), request, duration_tenth_ms(std::chrono::steady_clock::now() - started), *words,
                     step);
    co_return step;
  }
  fill_answered_step(std::move(*sent), engine, capture_limit, *words, step);
  co_return step;
}

}  // namespace corvanite
