#include "core/runner/data_driven/data_run.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/runner/data_driven/data_run_registry.h"
#include "core/runner/data_driven/data_run_stats.h"
#include "core/runner/data_driven/kept_data_run.h"
#include "core/runner/data_driven/request_step.h"
#include "core/runner/data_driven/run_order.h"
#include "core/runner/run_record_mask.h"
#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"
#include "core/runtime/task_group.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/environments.h"
#include "core/storage/run_record_write.h"
#include "core/util/text.h"
#include "core/util/time_format.h"
#include "core/util/utf8.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace asio = boost::asio;

namespace {

using Clock = std::chrono::steady_clock;
using SharedDataVariables = std::shared_ptr<const std::vector<std::pair<std::string, std::string>>>;

//! Characters of a row's first value that its label shows.
constexpr std::size_t kRowLabelCharacters = 60;

//! Everything `start_data_run` hands to the run's task.
struct DataRunSetup {
  RunContext engine;
  std::string run_id;
  DataRunConfig config;
  std::vector<SavedRequestItem> order;
  std::vector<DataRunColumn> columns;
  std::string collection_name;
  std::string scope_label;
  std::string environment_name;
  std::string started_at;
  std::shared_ptr<const Dataset> dataset;
  DataRunEventSink on_event;
  std::shared_ptr<DataRunCellStore> details;
  std::size_t max_steps = kMaxStepsPerIteration;  //!< per iteration, before it ends as a loop
};

//! skipped < pass < fail < error: an iteration's outcome is the highest of its steps'.
int data_run_outcome_rank(CellOutcome outcome) {
  switch (outcome) {
    case CellOutcome::Skipped: return 0;
    case CellOutcome::Pass: return 1;
    case CellOutcome::Fail: return 2;
    case CellOutcome::Error: return 3;
  }
  return 0;
}

std::string_view without_edge_slashes(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  return path;
}

SharedDataVariables data_variables_of(const Dataset& dataset, std::uint32_t index) {
  std::vector<std::pair<std::string, std::string>> variables;
  const auto& row = dataset.rows[index];
  variables.reserve(dataset.columns.size());
  for (std::size_t c = 0; c < dataset.columns.size(); ++c) {
    variables.emplace_back(dataset.columns[c], c < row.size() ? row[c] : std::string());
  }
  return std::make_shared<const std::vector<std::pair<std::string, std::string>>>(std::move(variables));
}

//! Where `setNextRequest(target)` goes: the first request of that name, else of that id.
std::optional<std::size_t> next_request_position(const std::vector<SavedRequestItem>& order, const std::string& target) {
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i].name == target) return i;
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i].id == target) return i;
  }
  return std::nullopt;
}

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

//! The loop of one run: its state lives here, the run's task owns it. A cancel is the
//! task's cancellation (RunningDataRuns): it ends the wait the loop is in, and the loop
//! asks `task_cancelled()` before each iteration, each pause and each step.
class DataRunLoop {
 public:
  explicit DataRunLoop(std::shared_ptr<DataRunSetup> setup)
      : run_(std::move(setup)),
        stats_(run_->columns),
        total_(static_cast<std::uint32_t>(run_->dataset->rows.size())),
        events_(asio::make_strand(blocking_pool(*run_->engine.runtime))) {}

  asio::awaitable<void> run() {
    started_ = Clock::now();
    last_rows_event_ = started_;
    for (std::uint32_t i = 0; i < total_; ++i) {
      if (co_await task_cancelled()) {
        status_ = DataRunStatus::Cancelled;
        break;
      }
      auto iteration = run_iteration(i);
      const bool go_on = co_await std::move(iteration);
      if (!go_on) break;
    }
    co_await finish();
  }

 private:
  //! Pauses before every request but the run's first; a cancel ends the pause at once.
  asio::awaitable<void> pause() {
    if (run_->config.delay_ms == 0 || first_request_) co_return;
    if (co_await task_cancelled()) co_return;
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(run_->config.delay_ms));
    auto waiting = timer.async_wait(asio::as_tuple(asio::use_awaitable));
    (void)co_await std::move(waiting);
  }

  ExecScope step_scope(std::uint32_t i, std::uint32_t step, const SharedDataVariables& variables) const {
    ExecScope scope;
    scope.environment_id = run_->config.environment_id;
    scope.execution_id = fmt::format("data-run:{}:{}:{}", run_->run_id, i, step);
    scope.variables = variables;
    scope.iteration = std::pair<std::uint32_t, std::uint32_t>{i, total_};
    scope.skip_history = false;
    scope.on_storage_mask = [mask = record_mask_](std::shared_ptr<const StorageMask> send) {
      if (send) mask->add(*send);
    };
    return scope;
  }

  //! One iteration; false when the run ends after it (cancelled or stopped).
  asio::awaitable<bool> run_iteration(std::uint32_t i) {
    const auto executor = co_await asio::this_coro::executor;
    const SharedDataVariables variables = data_variables_of(*run_->dataset, i);
    const std::string label =
        data_run_row_label(run_->dataset->rows[i], !run_->dataset->columns.empty(), i);
    const auto iteration_start = Clock::now();
    std::vector<DataRunCell> steps;
    std::size_t position = 0;
    CellOutcome outcome = CellOutcome::Skipped;
    std::optional<std::string> note;
    while (position < run_->order.size()) {
      auto pausing = pause();
      co_await std::move(pausing);
      if (co_await task_cancelled()) {
        status_ = DataRunStatus::Cancelled;
        break;
      }
      first_request_ = false;
      const auto step = static_cast<std::uint32_t>(steps.size());
      const SavedRequestItem& request = run_->order[position];
      const std::size_t capture = captured_bytes_ > kRunCaptureBudget ? kStepCaptureBytesLate : kStepCaptureBytes;
      // The step is a coroutine of its own on the run's executor, which the run's cancellation
      // reaches: the wait it is in ends, and it is thrown out at its next one. A request in
      // flight thus ends at once; it leaves no cell, no drill-down and no history entry
      // (one being written is finished first), and the run ends cancelled.
      auto stepping = asio::co_spawn(
          executor, execute_request_step(step_scope(i, step, variables), run_->engine, request, capture),
          asio::as_tuple(asio::use_awaitable));
      auto [failure, done] = co_await std::move(stepping);
      if (co_await task_cancelled()) {
        status_ = DataRunStatus::Cancelled;
        break;
      }
      if (failure) std::rethrow_exception(failure);
      DataRunCell& cell = done.cell;
      mask_stored_cell(cell, *record_mask_);
      cell.column = static_cast<std::uint32_t>(position);
      done.detail.row_index = i;
      done.detail.step = step;
      done.detail.column = cell.column;
      done.detail.row_label = label;
      captured_bytes_ += done.detail.raw_request.size() + done.detail.body.size();
      run_->details->put(i, step, std::move(done.detail));
      progress_.after_step(cell);
      stats_.record(cell, i);
      if (data_run_outcome_rank(cell.outcome) > data_run_outcome_rank(outcome)) outcome = cell.outcome;
      const std::optional<NextRequest> next = cell.next_request;
      const bool failed = cell.outcome == CellOutcome::Fail || cell.outcome == CellOutcome::Error;
      steps.push_back(std::move(cell));
      if (run_->config.stop_on_failure && failed) {
        stop_name_ = request.name;
        break;
      }
      if (!next) {
        ++position;
      } else if (!next->target) {
        note = fmt::format("\u201c{}\u201d called setNextRequest(null): the iteration ended here.", request.name);
        break;
      } else if (auto found = next_request_position(run_->order, *next->target)) {
        position = *found;
      } else {
        note = fmt::format(
            "setNextRequest(\"{}\") in \u201c{}\u201d: no request with that name or id is in this run, so the "
            "iteration ended.",
            *next->target, request.name);
        outcome = CellOutcome::Error;
        break;
      }
      if (steps.size() >= run_->max_steps) {
        note = fmt::format("Stopped after {} requests in one iteration (a setNextRequest loop?).", run_->max_steps);
        outcome = CellOutcome::Error;
        break;
      }
    }
    if (steps.empty()) co_return false;
    progress_.after_row(outcome, milliseconds_since(started_));
    DataRunRow row{i, label, outcome, std::move(steps), duration_tenth_ms(Clock::now() - iteration_start),
                   std::move(note)};
    record_mask_->mask(row.note);
    if (kept_rows_.size() < kKeptRecordRows) kept_rows_.push_back(row);
    batch_.push_back(std::move(row));
    const auto now = Clock::now();
    if (batch_.size() >= kRowsPerEvent || now - last_rows_event_ >= std::chrono::milliseconds(kRowsEventPeriodMs)) {
      send_rows();
      last_rows_event_ = now;
    }
    if (status_ == DataRunStatus::Cancelled) co_return false;
    if (stop_name_) {
      status_ = DataRunStatus::Stopped;
      message_ = fmt::format("Stopped at iteration {}: \u201c{}\u201d did not pass ({} of {} iterations run).", i + 1,
                             *stop_name_, i + 1, total_);
      co_return false;
    }
    co_return true;
  }

  //! The batch goes out from the run's event lane: its text is written there while the
  //! next row's send goes on, and the lane hands the run's events over one at a time, in
  //! the order they were made.
  void send_rows() {
    auto event = std::make_unique<DataRunRowsEvent>(
        DataRunRowsEvent{run_->run_id, std::move(batch_), progress_.progress(), stats_.snapshot()});
    batch_.clear();
    asio::post(events_, [sink = run_->on_event, event = std::move(event)]() mutable {
      try {
        (void)send_data_run_event(sink, std::move(*event));
      } catch (const std::exception&) {
        // A batch that could not be written or handed over is not reported back.
      }
    });
  }

  asio::awaitable<void> finish() {
    progress_.at_end(milliseconds_since(started_));
    if (!batch_.empty()) send_rows();
    if (status_ == DataRunStatus::Cancelled) {
      message_ = fmt::format("Cancelled after {} of {} iterations.", progress_.progress().rows_done, total_);
    }
    DataRunSummary summary{run_->run_id, status_,       total_,          progress_.progress(),
                           run_->started_at, now_rfc3339_utc(), message_};
    DataRunStats stats = stats_.snapshot();
    mask_stored_stats(stats, *record_mask_);
    auto record = std::make_shared<DataRunRecord>();
    record->run_id = run_->run_id;
    record->collection_id = run_->config.collection_id;
    record->collection_name = run_->collection_name;
    record->scope_label = run_->scope_label;
    record->environment_name = run_->environment_name;
    record->dataset_source = run_->dataset->source;
    record->config = run_->config;
    record->columns = run_->columns;
    record->rows_truncated = kept_rows_.size() < summary.progress.rows_done;
    mask_stored_rows(kept_rows_, *record_mask_);
    record->rows = std::move(kept_rows_);
    record->stats = stats;
    record->summary = summary;
    // Stored off the send lane, as every run's record is (run_record_write.h): one that
    // meets the database held waits for it, and is kept at a stop, while the run ends, and
    // `finished` says so. The run can be cancelled until it has ended: a cancel ends the
    // record's first tries, and the record waits.
    auto storing = write_run_record(blocking_pool(*run_->engine.runtime), run_->engine.storage,
                                    data_run_record(std::move(record)));
    const Result<RunRecordWrite> stored = co_await std::move(storing);
    std::optional<std::string> record_error;
    if (!stored) {
      record_error = stored.error().display();
    } else if (*stored == RunRecordWrite::Waits) {
      record_error = std::string(kDataRunRecordWaits);
    }
    run_->engine.data_runs->running.remove(run_->run_id);
    // `finished` goes out behind the batches still on the event lane, and the run ends
    // once it has.
    auto finished = [sink = run_->on_event, event = DataRunFinishedEvent{run_->run_id, std::move(summary),
                                                                         std::move(stats), std::move(record_error)}]() mutable {
      return send_data_run_event(sink, std::move(event));
    };
    auto on_events_lane = [events = events_](std::move_only_function<void()> job) {
      asio::post(events, std::move(job));
    };
    auto sending = run_posted(on_events_lane, std::move(finished));
    (void)co_await std::move(sending);
  }

  std::shared_ptr<DataRunSetup> run_;
  DataRunProgressCounter progress_;
  DataRunStatsBuilder stats_;
  const std::uint32_t total_;
  Clock::time_point started_;
  Clock::time_point last_rows_event_;
  std::vector<DataRunRow> kept_rows_;
  std::vector<DataRunRow> batch_;
  std::uint64_t captured_bytes_ = 0;
  bool first_request_ = true;
  DataRunStatus status_ = DataRunStatus::Completed;
  std::optional<std::string> message_;
  std::optional<std::string> stop_name_;
  //! The long secrets of every send of the run so far, which the cells and the record pass.
  std::shared_ptr<RunRecordMask> record_mask_ = std::make_shared<RunRecordMask>();
  //! Where the run's `rows` and `finished` events are written and handed over, in order.
  asio::strand<asio::thread_pool::executor_type> events_;
};

asio::awaitable<void> run_data_driven(std::shared_ptr<DataRunSetup> setup) {
  auto loop = std::make_unique<DataRunLoop>(setup);
  try {
    auto running = loop->run();
    co_await std::move(running);
  } catch (...) {
    // A loop that throws leaves no run behind in the running runs.
    setup->engine.data_runs->running.remove(setup->run_id);
  }
}

}  // namespace

std::string data_run_scope_label(const CollectionSummary& collection, const std::optional<std::string>& folder_path) {
  std::string label = collection.name;
  if (!folder_path) return label;
  const std::string_view path = without_edge_slashes(*folder_path);
  if (path.empty()) return label;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    const std::string_view upto = path.substr(0, end);
    std::string_view shown = segment;
    for (const auto& folder : collection.folders) {
      if (folder.relative_path != upto) continue;
      const std::string_view name = trim_unicode_whitespace(folder.name);
      if (!name.empty()) shown = name;
      break;
    }
    label += " / ";
    label += shown;
    start = end + 1;
  }
  return label;
}

std::string data_run_row_label(const std::vector<std::string>& row, bool has_columns, std::uint32_t index) {
  if (!row.empty() && !trim_unicode_whitespace(row[0]).empty()) {
    const auto characters = utf8_code_points(row[0]);
    if (characters.size() <= kRowLabelCharacters) return row[0];
    std::string label;
    for (std::size_t c = 0; c < kRowLabelCharacters; ++c) label += characters[c];
    return label + "\u2026";
  }
  return fmt::format("{} {}", has_columns ? "Row" : "Iteration", static_cast<std::uint64_t>(index) + 1);
}

Dataset no_data_dataset(std::uint32_t iterations) {
  Dataset dataset;
  dataset.rows.resize(std::clamp<std::uint32_t>(iterations, 1, kMaxDataRunIterations));
  dataset.source = "No data";
  dataset.format = DatasetFormat::Auto;
  return dataset;
}

Result<std::string> start_data_run(const RunContext& engine, DataRunConfig config, DataRunEventSink on_event) {
  DataRunRegistry& registry = *engine.data_runs;
  std::shared_ptr<const Dataset> dataset;
  if (config.dataset_id && !config.dataset_id->empty()) {
    dataset = registry.datasets.find(*config.dataset_id);
    if (!dataset) return make_error(CoreErrorKind::NotFound, "The data file is no longer loaded; load it again.");
  } else {
    dataset = std::make_shared<const Dataset>(no_data_dataset(config.iterations));
  }
  std::optional<CollectionSummary> collection;
  for (auto& summary : clone_collection_list(*engine.collections)) {
    if (summary.id != config.collection_id) continue;
    collection = std::move(summary);
    break;
  }
  if (!collection) return make_error(CoreErrorKind::NotFound, "The collection no longer exists.");
  if (collection->folder_missing) return make_error(CoreErrorKind::NotFound, collection_folder_missing_text(*collection));
  std::vector<SavedRequestItem> order = collect_run_requests(collection->requests, config.folder_path, config.request_ids);
  if (order.empty()) {
    return make_error(CoreErrorKind::InvalidConfig,
                      "There are no HTTP requests to run here. Pick a collection or folder with requests.");
  }
  const auto environments = CORV_TRY(list_environments(engine.storage));
  std::optional<std::string> environment_name;
  for (const auto& environment : environments) {
    if (config.environment_id ? environment.id == *config.environment_id : environment.is_active) {
      environment_name = environment.name;
      break;
    }
  }
  if (!environment_name) {
    if (config.environment_id) return make_error(CoreErrorKind::NotFound, "The selected environment no longer exists.");
    environment_name = "No environment";
  }

  if (registry.running.stopped()) return make_error(CoreErrorKind::Internal, "The engine is shutting down.");
  auto setup = std::make_shared<DataRunSetup>();
  setup->engine = engine;
  setup->run_id = uuid_v4();
  setup->details = std::make_shared<DataRunCellStore>(registry.detail_byte_budget);
  setup->max_steps = registry.max_steps_per_iteration;
  registry.details.add(setup->run_id, setup->details);
  for (const auto& request : order) {
    setup->columns.push_back({request.id, request.name,
                              std::string(kHttpMethodNames[static_cast<std::size_t>(request.method)]),
                              request.folder_path});
  }
  setup->scope_label = data_run_scope_label(*collection, config.folder_path);
  setup->collection_name = collection->name;
  setup->started_at = now_rfc3339_utc();
  setup->environment_name = std::move(*environment_name);
  setup->dataset = std::move(dataset);
  setup->order = std::move(order);
  setup->config = std::move(config);
  setup->on_event = std::move(on_event);

  (void)send_data_run_event(
      setup->on_event,
      DataRunStartedEvent{setup->run_id, setup->config.collection_id, setup->collection_name, setup->scope_label,
                          setup->environment_name, setup->dataset->source, setup->columns,
                          static_cast<std::uint32_t>(setup->dataset->rows.size()), setup->started_at});
  std::string run_id = setup->run_id;
  // The run's task belongs to the running runs; a shutdown that has begun since the check
  // above refuses it. It runs on one send lane (one thread, so its steps never overlap, as
  // on a strand): each step's send then stays on the thread that prepared it, and one step
  // follows another without a thread hand-off.
  if (!registry.running.spawn(run_id, engine.runtime->send_lane().get_executor(), run_data_driven(setup))) {
    return make_error(CoreErrorKind::Internal, "The engine is shutting down.");
  }
  return run_id;
}

Result<DataRunCellDetail> data_run_cell_detail(const RunContext& engine, std::string_view run_id, std::uint32_t row,
                                               std::uint32_t step) {
  auto store = CORV_TRY(engine.data_runs->details.find(run_id));
  return store->find(row, step);
}

}  // namespace corvanite
