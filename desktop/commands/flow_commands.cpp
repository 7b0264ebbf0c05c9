// Flows: the saved flows of the side panel, their stored runs, the event feed, flow files
// and the interval scheduler. Bodies
// that reach the database run on the blocking pool; the check is a pure function of the
// document and runs on the command's task, as do subscribing and unsubscribing.

#include "desktop/commands/flow_commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/runner/flow/flow_document.h"
#include "core/runner/flow/flow_files.h"
#include "core/runner/flow/flow_graph.h"
#include "core/runner/flow/flow_library.h"
#include "core/runner/flow/flow_run.h"
#include "core/runner/flow/flow_runtime.h"
#include "core/runner/flow/flow_schedules.h"
#include "core/runner/flow/flow_store.h"
#include "desktop/bridge/arg_readers.h"
#include "desktop/bridge/binder.h"
#include "desktop/commands/on_blocking_pool.h"

namespace corvanite::desktop {

namespace {

Result<std::vector<FlowListItem>> flow_list_body(const CoreEngine& engine) { return list_flow_items(engine); }

Result<FlowDocument> flow_get_body(const CoreEngine& engine, std::string flow_id) { return get_flow(engine, flow_id); }

Result<FlowDocument> flow_create_body(const CoreEngine& engine, std::string name) { return create_flow(engine, name); }

Result<FlowDocument> flow_save_body(const CoreEngine& engine, FlowDocument flow) {
  return save_flow(engine, std::move(flow));
}

Result<bool> flow_delete_body(const CoreEngine& engine, std::string flow_id) { return delete_flow(engine, flow_id); }

Result<FlowDocument> flow_duplicate_body(const CoreEngine& engine, std::string flow_id) {
  return duplicate_flow(engine, flow_id);
}

Result<std::vector<FlowIssue>> flow_validate_command(FlowDocument flow) { return flow_issues(flow); }

// The run starts on a task of its own; the reply comes as soon as it is registered, and
// its outcome reaches the interface through the feed (and the history of a saved flow).
Result<std::string> flow_run_body(FlowDocument flow, const CoreEngine& engine) {
  StartedFlowRun started = CORV_TRY(start_flow_run(engine, std::move(flow), FlowTrigger::Manual));
  return std::move(started.run_id);
}

bool flow_cancel_body(std::string flow_id, const CoreEngine& engine) { return cancel_flow_run(*engine.flows, flow_id); }

// The channel is sent on from whichever task broadcasts; a page that is gone makes the
// send fail, and the broadcast then drops the subscriber.
std::uint32_t flow_subscribe_body(Channel<FlowEvent> on_event, const CoreEngine& engine) {
  const std::uint64_t id = add_flow_subscriber(*engine.flows, [channel = std::move(on_event)](FlowEvent event) {
    return channel.send_json_text(flow_event_json(event));
  });
  // Ids are counted in 64 bits; the interface carries their low 32 bits.
  return static_cast<std::uint32_t>(id);
}

void flow_unsubscribe_body(std::uint32_t subscription_id, const CoreEngine& engine) {
  remove_flow_subscriber(*engine.flows, subscription_id);
}

Result<std::vector<FlowRunBrief>> flow_runs_body(const CoreEngine& engine, std::string flow_id, std::uint32_t limit) {
  return list_flow_runs(engine.storage, flow_id, limit);
}

Result<FlowRunSummary> flow_run_detail_body(const CoreEngine& engine, std::string run_id) {
  std::optional<FlowRunSummary> summary = CORV_TRY(read_flow_run(engine.storage, run_id));
  if (!summary) return make_error(CoreErrorKind::NotFound, "Run '" + run_id + "' is not in the history");
  return std::move(*summary);
}

Status flow_export_body(const CoreEngine& engine, std::string flow_id, std::string path) {
  return flow_export(engine, flow_id, path);
}

Result<FlowImportResult> flow_import_body(const CoreEngine& engine, std::string path) {
  return flow_import(engine, path);
}

Result<std::uint32_t> flow_start_scheduler_body(const CoreEngine& engine) { return flow_start_scheduler(engine); }

//! Saves and deletes of flows land in the order they were called.
constexpr char kFlowWrites[] = "flows";

//! What each command did not save when the database stayed held (held_refusal.h).
constexpr char kFlowNotCreated[] = "the flow was not created";
constexpr char kFlowNotSaved[] = "the flow was not saved";
constexpr char kFlowNotDeleted[] = "the flow was not deleted";
constexpr char kFlowNotDuplicated[] = "the flow was not duplicated";
constexpr char kFlowNotImported[] = "the flow was not imported";

}  // namespace

std::vector<CommandRow> flow_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<on_blocking_pool<&flow_list_body>>(
      "flow_list", {}, "Every saved flow (name, node count, schedule, last run, running)."));
  rows.push_back(bind_command<on_blocking_pool<&flow_get_body>>("flow_get", {"flowId"}, ""));
  rows.push_back(bind_command<writes_on_blocking_pool<&flow_create_body, kFlowNotCreated>>("flow_create", {"name"},
                                                                  "Create and save a flow with a Start node."));
  rows.push_back(bind_command<writes_in_call_order<&flow_save_body, kFlowWrites, kFlowNotSaved>>(
      "flow_save", {"flow"}, "Create (empty id) or replace a flow; returns it as stored (ids and timestamps filled in)."));
  rows.push_back(bind_command<writes_in_call_order<&flow_delete_body, kFlowWrites, kFlowNotDeleted>>(
      "flow_delete", {"flowId"}, ""));
  rows.push_back(bind_command<writes_on_blocking_pool<&flow_duplicate_body, kFlowNotDuplicated>>(
      "flow_duplicate", {"flowId"}, ""));
  rows.push_back(bind_command<&flow_validate_command>(
      "flow_validate", {"flow"}, "Problems that would stop the flow from running (empty = runnable)."));
  rows.push_back(bind_command<&flow_run_body>(
      "flow_run", {"flow"},
      "Run the flow as it is in the editor; node states stream to `flow_subscribe`. Returns the run id."));
  rows.push_back(bind_command<&flow_cancel_body>("flow_cancel", {"flowId"}, ""));
  rows.push_back(bind_command<&flow_subscribe_body>(
      "flow_subscribe", {"onEvent"},
      "Run events of every flow (manual and scheduled) over a `Channel`. Returns the subscription id."));
  rows.push_back(bind_command<&flow_unsubscribe_body>("flow_unsubscribe", {"subscriptionId"}, ""));
  rows.push_back(bind_command<on_blocking_pool<&flow_runs_body>>("flow_runs", {"flowId", "limit"},
                                                                "Newest runs of a flow first."));
  rows.push_back(bind_command<on_blocking_pool<&flow_run_detail_body>>("flow_run_detail", {"runId"}, ""));
  rows.push_back(bind_command<on_blocking_pool<&flow_export_body>>(
      "flow_export", {"flowId", "path"}, "Write a flow as JSON (to share it or keep it in Git)."));
  rows.push_back(bind_command<writes_on_blocking_pool<&flow_import_body, kFlowNotImported>>(
      "flow_import", {"path"}, "Import a flow file written by Export (saved with new ids)."));
  rows.push_back(bind_command<on_blocking_pool<&flow_start_scheduler_body>>(
      "flow_start_scheduler", {},
      "Start running scheduled flows (called once by the UI at startup). Returns how many are scheduled."));
  return rows;
}

}  // namespace corvanite::desktop
