#include "core/runner/flow/flow_run.h"

#include <chrono>
#include <unordered_set>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/runner/run_context.h"
#include "core/runner/flow/flow_executor.h"
#include "core/runner/flow/flow_graph.h"
#include "core/runner/flow/kept_flow_run.h"
#include "core/runner/flow/flow_run_context.h"
#include "core/runner/flow/flow_runtime.h"
#include "core/runner/flow/flow_store.h"
#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"
#include "core/runtime/task_group.h"
#include "core/util/time_format.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace asio = boost::asio;
using ojson = nlohmann::ordered_json;

//! The one-shot channel of a run's summary. The run task's side closes it when the task
//! ends without having sent one.
struct FlowSummaryHandoff {
  explicit FlowSummaryHandoff(const asio::any_io_executor& executor) : channel(executor, 1) {}
  asio::experimental::concurrent_channel<void(boost::system::error_code, FlowRunSummary)> channel;
};

asio::awaitable<Result<FlowRunSummary>> FlowSummaryReceiver::receive() {
  auto [error, summary] = co_await handoff_->channel.async_receive(asio::as_tuple(asio::use_awaitable));
  if (error) co_return make_error(CoreErrorKind::Internal, "The flow run ended without a summary");
  co_return std::move(summary);
}

namespace {

constexpr std::size_t kIssuesShown = 5;

//! The run task's end of the summary's channel: sends once, or closes the channel when
//! it goes without having sent.
class FlowSummarySender {
 public:
  explicit FlowSummarySender(std::shared_ptr<FlowSummaryHandoff> handoff) : handoff_(std::move(handoff)) {}
  FlowSummarySender(FlowSummarySender&& other) noexcept : handoff_(std::move(other.handoff_)) {}
  FlowSummarySender(const FlowSummarySender&) = delete;
  FlowSummarySender& operator=(const FlowSummarySender&) = delete;
  FlowSummarySender& operator=(FlowSummarySender&&) = delete;
  ~FlowSummarySender() {
    if (handoff_) handoff_->channel.close();
  }

  void send(FlowRunSummary summary) {
    if (!handoff_) return;
    handoff_->channel.try_send(boost::system::error_code{}, std::move(summary));
    handoff_.reset();  // a summary waiting in the channel is still received after this
  }

 private:
  std::shared_ptr<FlowSummaryHandoff> handoff_;
};

std::string cannot_run_message(const std::vector<FlowIssue>& issues) {
  std::string text = "This flow cannot run yet:";
  for (std::size_t i = 0; i < issues.size() && i < kIssuesShown; ++i) text += " " + issues[i].message;
  if (issues.size() > kIssuesShown) text += fmt::format(" … and {} more", issues.size() - kIssuesShown);
  return text;
}

//! Every node Start reaches, less the bodies of the For Each nodes among them: those run
//! only through their loop.
std::vector<std::size_t> top_level_scope(const FlowDocument& document, const FlowGraph& graph) {
  std::unordered_set<std::size_t> excluded(graph.unreachable.begin(), graph.unreachable.end());
  const std::unordered_set<std::size_t> unreachable = excluded;
  for (const auto& [loop, body] : graph.loop_bodies) {
    if (!unreachable.contains(loop)) excluded.insert(body.begin(), body.end());
  }
  std::vector<std::size_t> scope;
  for (std::size_t i = 0; i < document.nodes.size(); ++i) {
    if (!excluded.contains(i)) scope.push_back(i);
  }
  return scope;
}

//! What the executor hands the run task when its nodes have ended.
using ScopeEndChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, FlowScopeEnd)>;

asio::awaitable<void> drive_flow_executor(std::shared_ptr<ScopeEndChannel> ended, std::shared_ptr<const FlowRun> run,
                                          std::vector<std::size_t> scope, std::shared_ptr<const FlowScopeLife> life) {
  if (!life->alive()) co_return;
  FlowContextValues context;
  context["vars"] = ojson::object();
  FlowScopeEnd end = co_await run_flow_nodes({}, nullptr, std::nullopt, run, std::move(context), std::move(scope), life);
  if (end.dropped || !life->alive()) co_return;
  ended->try_send(boost::system::error_code{}, std::move(end));
}

void record_unreachable_nodes(const FlowRun& run) {
  for (std::size_t position : run.graph->unreachable) {
    FlowNodeUpdate update;
    update.node_id = run.document->nodes[position].id;
    update.state = FlowNodeState::Skipped;
    update.at_ms = flow_elapsed_ms(run.context->started);
    update.detail = "Not connected to Start";
    record_node_update(*run.context, std::move(update));
  }
}

//! The node results as the run leaves them: what never ran or never finished is skipped.
std::vector<FlowNodeResult> settled_results(FlowRunContext& context, bool cancelled) {
  std::vector<FlowNodeResult> results;
  {
    std::lock_guard lock(context.results_mutex);
    results = context.results;
  }
  for (FlowNodeResult& result : results) {
    if (result.state == FlowNodeState::Idle) {
      result.state = FlowNodeState::Skipped;
      if (result.detail.empty()) result.detail = "Not run";
    } else if (result.state == FlowNodeState::Running) {
      result.state = FlowNodeState::Skipped;
      result.detail = cancelled ? "Cancelled" : "Stopped";
    }
  }
  return results;
}

//! The run's task, a reporting task of the flows' group (flow_runtime.h): its
//! cancellation, which the engine's shutdown brings too, ends the wait for the nodes.
asio::awaitable<void> run_flow_task(RunContext engine, std::shared_ptr<const FlowRun> run, FlowSummarySender sender) {
  co_await asio::this_coro::throw_if_cancelled(false);
  const auto executor = co_await asio::this_coro::executor;
  FlowRunContext& context = *run->context;
  auto run_life = std::make_shared<FlowScopeLife>();
  auto nodes_ended = std::make_shared<ScopeEndChannel>(executor, 1);

  std::optional<FlowScopeEnd> ended;
  // A cancel that came before this step is kept in the task's cancellation state; one
  // that comes later ends the receive below (both run on the task's one thread, so none
  // falls between the question and the wait).
  if (!co_await task_cancelled()) {
    record_unreachable_nodes(*run);
    const TaskGroup::Handle executor_task = run->tasks->spawn(
        executor, drive_flow_executor(nodes_ended, run, top_level_scope(*run->document, *run->graph), run_life));
    auto [error, end] = co_await nodes_ended->async_receive(asio::as_tuple(asio::use_awaitable));
    if (!error) ended = std::move(end);
    if (!ended) {
      run_life->dropped = true;
      executor_task.cancel();
    }
  }
  const bool cancelled = !ended;

  FlowRunSummary summary;
  summary.run_id = context.run_id;
  summary.flow_id = context.flow_id;
  summary.flow_name = context.flow_name;
  summary.trigger = context.trigger;
  summary.started_at = context.started_at;
  if (cancelled) {
    summary.status = FlowRunStatus::Cancelled;
    summary.error = "Cancelled";
  } else if (ended->failure) {
    summary.status = FlowRunStatus::Failed;
    summary.error = ended->failure;
  } else {
    summary.status = FlowRunStatus::Success;
  }
  ojson variables = nullptr;
  if (ended) {
    if (auto it = ended->context.find("vars"); it != ended->context.end()) variables = it->second;
  }
  // The record is masked with what every send of the run used: a value a later send used
  // is masked in the records of the nodes before it too.
  if (auto masked = context.record_mask.json(variables)) variables = std::move(*masked);
  summary.variables = pretty_json_capped(variables).text;
  summary.nodes = settled_results(context, cancelled);
  for (const FlowNodeResult& result : summary.nodes) {
    if (result.state == FlowNodeState::Success) ++summary.succeeded;
    if (result.state == FlowNodeState::Failed) ++summary.failed;
    if (result.state == FlowNodeState::Skipped) ++summary.skipped;
  }
  summary.duration_ms = flow_elapsed_ms(context.started);
  context.record_mask.mask(summary);

  // Recorded off the io threads; one that meets the database held waits for it (and is
  // kept at a stop) while the run ends. A failure to record reaches only the log.
  auto recording = write_run_record(blocking_pool(*engine.runtime), engine.storage, flow_run_record(summary));
  if (const auto recorded = co_await std::move(recording); !recorded) {
    spdlog::warn("flow run {} was not recorded: {}", summary.run_id, recorded.error().display());
  }

  {
    std::lock_guard lock(engine.flows->runs_mutex);
    auto it = engine.flows->runs.find(context.flow_id);
    if (it != engine.flows->runs.end() && it->second.run_id == context.run_id) engine.flows->runs.erase(it);
  }
  context.emit(FlowRunFinishedEvent{context.run_id, context.flow_id, summary});
  sender.send(std::move(summary));
}

}  // namespace

Result<StartedFlowRun> start_flow_run(const RunContext& engine, FlowDocument document, FlowTrigger trigger) {
  FlowCheck check = check_flow_graph(document);
  if (const auto* issues = std::get_if<std::vector<FlowIssue>>(&check)) {
    return make_error(CoreErrorKind::InvalidConfig, cannot_run_message(*issues));
  }
  FlowRuntime& flows = *engine.flows;
  if (flows.run_tasks->stopped()) {
    return make_error(CoreErrorKind::Internal, "Flows cannot run while Corvanite shuts down");
  }
  std::string run_id = uuid_v4();
  {
    std::lock_guard lock(flows.runs_mutex);
    if (flows.runs.contains(document.id)) {
      return make_error(CoreErrorKind::InvalidConfig,
                        fmt::format("\"{}\" is already running. Stop it first.", document.name));
    }
    flows.runs.emplace(document.id, ActiveFlowRun{run_id, {}, false});
  }

  auto context = std::make_shared<FlowRunContext>();
  context->run_id = run_id;
  context->flow_id = document.id;
  context->flow_name = document.name;
  context->trigger = trigger;
  context->results = initial_flow_results(document);
  context->node_index = flow_node_index(document);
  context->started_at = rfc3339_utc(std::chrono::system_clock::now());
  context->started = std::chrono::steady_clock::now();
  context->emit = [runtime = engine.flows](FlowEvent event) { broadcast_flow_event(*runtime, std::move(event)); };

  auto run = std::make_shared<FlowRun>();
  run->engine = std::make_shared<const RunContext>(engine);
  run->graph = std::make_shared<const FlowGraph>(std::move(std::get<FlowGraph>(check)));
  run->document = std::make_shared<const FlowDocument>(std::move(document));
  run->context = context;
  run->tasks = flows.run_tasks;

  context->emit(FlowRunStartedEvent{run_id, context->flow_id, context->flow_name, trigger, context->started_at});

  // The run lives on one send lane (one thread, so its nodes never overlap, as on a
  // strand): each HTTP node's send stays on the thread that prepared it, and one node
  // follows another without a thread hand-off.
  const asio::any_io_executor lane = engine.runtime->send_lane().get_executor();
  auto handoff = std::make_shared<FlowSummaryHandoff>(lane);
  // Spawned outside the registry's lock: a spawn from the lane's own thread runs the
  // task's first steps at once. Its handle is then stored unless the run has ended
  // meanwhile, and a cancel that came before it is handed over. A refusal (the engine
  // began shutting down meanwhile) drops the task, whose sender then closes the summary's
  // channel.
  const std::string flow_id = context->flow_id;
  TaskGroup::Handle task =
      flows.run_tasks->spawn_reporting(lane, run_flow_task(engine, std::move(run), FlowSummarySender{handoff}));
  bool cancel = false;
  {
    std::lock_guard lock(flows.runs_mutex);
    auto entry = flows.runs.find(flow_id);
    if (entry != flows.runs.end() && entry->second.run_id == run_id) {
      if (!task.taken()) {
        flows.runs.erase(entry);
      } else {
        entry->second.task = task;
        cancel = entry->second.cancel_wanted;
      }
    }
  }
  if (cancel) task.cancel();
  return StartedFlowRun{std::move(run_id), FlowSummaryReceiver(std::move(handoff))};
}

}  // namespace corvanite
