/*
 * Carries one health check from start to finish: marks the schedule as running, runs its flow or
 * its collection's requests, grades the rows, stores the run and announces its start and end. When
 * a run is already under way, run_schedule returns nothing and schedule_run_now an error. Both
 * hand over to run_taken_schedule, which gives back the mark they took. The running set is shared
 * between tasks and guarded by running_mutex, and both entry points need engine.schedules to be
 * set.
 */
#include "core/runner/cron/schedule_run.h"

#include <chrono>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/http/stored_result.h"
#include "core/runner/run_context.h"
#include "core/runner/run_record_mask.h"
#include "core/runner/cron/schedule_grading.h"
#include "core/runner/cron/kept_schedule_run.h"
#include "core/runner/cron/schedule_runs_store.h"
#include "core/runner/cron/schedule_store.h"
#include "core/runner/cron/scheduler.h"
#include "core/runner/data_driven/request_step.h"
#include "core/runner/data_driven/run_order.h"
#include "core/runner/flow/flow_run.h"
#include "core/runner/flow/flow_store.h"
#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/util/time_format.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace asio = boost::asio;

namespace {

//! The rows of a target, or the message of an error run.
struct TargetOutcome {
  std::vector<ScheduleRequestResult> rows;
  // Goes to grading together with the rows; unlike `error`, it does not replace them.
  std::optional<std::string> flow_message;
  // When set, nothing is graded and the run ends as Error, not as Passed or Failed.
  std::optional<std::string> error;
};

TargetOutcome error_outcome(std::string message) { return TargetOutcome{{}, std::nullopt, std::move(message)}; }

// Takes its arguments by value, so the coroutine keeps its own copies across the waits.
asio::awaitable<TargetOutcome> check_flow_target(RunContext engine, ScheduleFlowTarget target) {
  // Loading blocks, so it goes to the blocking pool; the lambda owns its engine and id while this
  // coroutine is suspended.
  auto load = [engine, id = target.flow_id]() { return load_flow(engine.storage, id); };
  auto loaded = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(load));
  // The outer result tells a failed read; the inner one, tested next, an id that no flow has.
  if (!loaded) co_return error_outcome(loaded.error().display());
  if (!*loaded) co_return error_outcome("The flow of this schedule no longer exists.");
  auto started = start_flow_run(engine, std::move(**loaded), FlowTrigger::Schedule);
  if (!started) co_return error_outcome(started.error().display());
  // Suspends until the flow delivers its summary; an error here means that none came.
  auto summary = co_await started->summary_receiver.receive();
  if (!summary) co_return error_outcome(summary.error().display());
  // A flow that ran and failed is no error outcome: its rows are graded, and its message goes
  // along.
  co_return TargetOutcome{flow_results_to_checks(*summary), flow_run_failure_message(*summary), std::nullopt};
}

//! The failed tests as "name: error" (the bare name without an error), joined by "; ".
std::optional<std::string> failed_tests_text(const std::vector<ScriptTestResult>& tests) {
  std::string text;
  for (const ScriptTestResult& test : tests) {
    if (test.status != "failed") continue;
    if (!text.empty()) text += "; ";
    // Two failures, the second without an error text, read "status is 200: got 500; has body".
    text += test.error ? test.name + ": " + *test.error : test.name;
  }
  if (text.empty()) return std::nullopt;
  return text;
}

// `schedule` is a reference, so the caller must keep it alive until this coroutine ends;
// run_taken_schedule does so by awaiting it with its own copy.
asio::awaitable<TargetOutcome> check_collection_target(RunContext engine, const Schedule& schedule,
                                                       ScheduleCollectionTarget target, std::string run_id) {
  const std::vector<CollectionSummary> collections =
      engine.collections ? clone_collection_list(*engine.collections) : std::vector<CollectionSummary>{};
  const CollectionSummary* collection = nullptr;
  for (const CollectionSummary& candidate : collections) {
    // Points into `collections`, which has to stay in place while the pointer is used. The loop
    // runs on after a match, so the last of several equal ids would win.
    if (candidate.id == target.collection_id) collection = &candidate;
  }
  if (collection == nullptr) co_return error_outcome("The collection of this schedule no longer exists.");
  // Tested before the requests are gathered, so that a missing folder is not reported as a
  // collection without requests.
  if (collection->folder_missing) co_return error_outcome(collection_folder_missing_text(*collection));
  const std::vector<SavedRequestItem> requests = collect_run_requests(collection->requests, target.folder_path, {});
  if (requests.empty()) co_return error_outcome("There are no HTTP requests to check in this collection / folder.");
  TargetOutcome outcome;
  // The long secrets of every send of the check, which every row's error passes at the end:
  // a value a later request used is masked where an earlier one's script quoted it too.
  auto record_mask = std::make_shared<RunRecordMask>();
  // One request at a time, each awaited before the next begins, so rows keep the run order. A
  // failed request does not stop the ones after it.
  for (std::size_t i = 0; i < requests.size(); ++i) {
    ExecScope scope;
    scope.environment_id = schedule.environment_id;
    // Differs for each request of a run: the second request of run "ab12" gets "schedule:ab12:1".
    scope.execution_id = fmt::format("schedule:{}:{}", run_id, i);
    // The row keeps the failed tests' whole errors, which the cell cuts: they pass the
    // mask the cell's texts do, made of every secret the step's sends knew.
    auto words = std::make_shared<RunRecordMask>();
    // Captures shared pointers, so both masks live as long as the callback does. A null mask adds
    // nothing.
    scope.on_storage_mask = [words, record_mask](std::shared_ptr<const StorageMask> mask) {
      if (!mask) return;
      words->add_every_secret(*mask);
      record_mask->add(*mask);
    };
    auto stepping = execute_request_step(std::move(scope), engine, requests[i], kScheduleCaptureBytes);
    RequestStepOutcome step = co_await std::move(stepping);
    ScheduleRequestResult row;
    row.name = requests[i].name;
    row.method = step.detail.method;
    row.url = step.cell.url;
    row.outcome = step.cell.outcome;
    row.status_code = step.cell.status_code;
    row.duration_ms = step.cell.duration_ms;
    row.tests_passed = step.cell.tests_passed;
    row.tests_failed = step.cell.tests_failed;
    // The cell's own error comes first; the failed tests are spelled out only when it has none.
    row.error = step.cell.error ? step.cell.error : failed_tests_text(step.detail.tests);
    // Under this condition row.error is either the text of the failed tests or empty.
    if (!step.cell.error) words->mask(row.error);
    row.warnings = std::move(step.cell.warnings);
    outcome.rows.push_back(std::move(row));
  }
  for (ScheduleRequestResult& row : outcome.rows) record_mask->mask(row.error);
  co_return outcome;
}

//! Takes the schedule into the running set; false when a run of it is under way.
bool begin_schedule_run(Scheduler& scheduler, const std::string& schedule_id) {
  std::lock_guard lock(scheduler.running_mutex);
  // insert tells whether the id was new, so looking and taking are one step under the lock, and
  // two simultaneous callers cannot both get true.
  return scheduler.running.insert(schedule_id).second;
}

void end_schedule_run(Scheduler& scheduler, const std::string& schedule_id) {
  std::lock_guard lock(scheduler.running_mutex);
  // Until the id is erased, further starts of this schedule are refused.
  scheduler.running.erase(schedule_id);
}

//! The run of a schedule already taken into the running set.
asio::awaitable<ScheduleRun> run_taken_schedule(RunContext engine, Schedule schedule, ScheduleRunTrigger trigger) {
  Scheduler& scheduler = *engine.schedules;
  broadcast_schedule_event(scheduler, ScheduleRunStartedEvent{schedule.id, trigger});
  ScheduleRun run;
  // The wall clock gives the start time to show, the steady clock the duration, which a clock set
  // during the run therefore cannot distort.
  run.started_at = rfc3339_utc(std::chrono::system_clock::now());
  const auto began = std::chrono::steady_clock::now();
  // Set before the target runs, because the collection check builds its execution ids from it.
  run.id = uuid_v4();
  run.schedule_id = schedule.id;
  run.schedule_name = schedule.name;
  run.trigger = trigger;
  TargetOutcome outcome;
  if (const auto* flow = std::get_if<ScheduleFlowTarget>(&schedule.target)) {
    outcome = co_await check_flow_target(engine, *flow);
  } else {
    outcome = co_await check_collection_target(engine, schedule, std::get<ScheduleCollectionTarget>(schedule.target),
                                               run.id);
  }
  if (outcome.error) {
    run.status = ScheduleRunStatus::Error;
    run.message = std::move(outcome.error);
  } else {
    grade_schedule_run(run, std::move(outcome.rows), schedule.latency_threshold_ms, std::move(outcome.flow_message));
  }
  // Measured before storing, so the stored record carries the duration and waiting for the
  // database does not lengthen it.
  run.duration_ms = round_to_tenth(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
  // Stored off the io threads; one that meets the database held waits for it (and is kept
  // at a stop) while the run ends. A failure to store reaches only the log.
  auto storing = write_run_record(blocking_pool(*engine.runtime), engine.storage, schedule_run_record(run));
  if (const auto stored = co_await std::move(storing); !stored) {
    spdlog::warn("schedule run {} was not stored: {}", run.id, stored.error().display());
  }
  // Released before the finished event, so that a subscriber who starts the schedule again on
  // hearing it is not refused by this run.
  end_schedule_run(scheduler, schedule.id);
  // An Error run alerts just as a Failed one does.
  const bool alert = run.status != ScheduleRunStatus::Passed && schedule.notify_on_failure;
  broadcast_schedule_event(scheduler, ScheduleRunFinishedEvent{run, alert});
  co_return run;
}

}  // namespace

asio::awaitable<std::optional<ScheduleRun>> run_schedule(RunContext engine, Schedule schedule,
                                                         ScheduleRunTrigger trigger) {
  // A refused start is not queued: it is neither announced nor stored.
  if (!begin_schedule_run(*engine.schedules, schedule.id)) co_return std::nullopt;
  co_return co_await run_taken_schedule(std::move(engine), std::move(schedule), trigger);
}

asio::awaitable<Result<ScheduleRun>> schedule_run_now(RunContext engine, std::string schedule_id) {
  auto load = [engine, schedule_id]() { return load_schedule(engine.storage, schedule_id); };
  auto loaded = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(load));
  if (!loaded) co_return std::unexpected(loaded.error());
  if (!*loaded) co_return make_error(CoreErrorKind::NotFound, fmt::format("Schedule '{}' not found", schedule_id));
  // Taken only after the load, so that a failed read or an unknown id leaves nothing behind in the
  // running set.
  if (!begin_schedule_run(*engine.schedules, (*loaded)->id)) {
    co_return make_error(CoreErrorKind::InvalidConfig, "This check is already running.");
  }
  // `enabled` is not looked at on this path, so a disabled schedule can still be run by hand.
  co_return co_await run_taken_schedule(std::move(engine), std::move(**loaded), ScheduleRunTrigger::Manual);
}

}  // namespace corvanite
