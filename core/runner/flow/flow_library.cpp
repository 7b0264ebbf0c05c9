/*
 * Works on whole flow documents: the list joins each stored flow with its newest run and its
 * running flag, while creating and copying build a document in memory and end in `save_flow`. A
 * copy goes through `get_flow` and then `renew_flow_ids`, so it shares no node, wire or flow id
 * with its source. `engine.flows` may be null: the list then shows nothing as running, and a
 * delete touches storage alone.
 */
#include "core/runner/flow/flow_library.h"

#include <unordered_map>
#include <utility>

#include "core/runner/run_context.h"
#include "core/reader/record_table.h"
#include "core/runner/flow/flow_runtime.h"
#include "core/runner/flow/flow_store.h"
#include "core/util/text.h"
#include "core/util/uuid.h"

namespace corvanite {

using reader::Presence;

// The spec is returned by reference, so it has to stay static.
const reader::RecordSpec<FlowListItem>& describe_record(reader::tag<FlowListItem>) {
  using R = FlowListItem;
  static constexpr std::array kFields{
      CORV_FIELD(R, id),
      CORV_FIELD(R, name),
      CORV_FIELD(R, node_count),
      CORV_FIELD(R, updated_at),
      CORV_FIELD(R, schedule_secs, Presence::Defaulted,
                 "`every_secs` when the Start node runs on a schedule that is switched on."),
      CORV_FIELD(R, last_run),
      CORV_FIELD(R, running),
  };
  static constexpr reader::RecordSpec<R> kSpec{"FlowListItem", kFields, "A flow in the sidebar list."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(FlowListItem)

namespace {

CoreError flow_not_found(const std::string& flow_id) {
  return CoreError{CoreErrorKind::NotFound, "Flow '" + flow_id + "' does not exist"};
}

}  // namespace

Result<std::vector<FlowListItem>> list_flow_items(const RunContext& engine) {
  const std::vector<FlowDocument> flows = CORV_TRY(list_flows(engine.storage));
  std::vector<FlowListItem> items;
  items.reserve(flows.size());
  for (const FlowDocument& flow : flows) {
    // With a limit of 1, a flow that has never run gives an empty list and its `last_run` stays
    // none.
    std::vector<FlowRunBrief> newest = CORV_TRY(list_flow_runs(engine.storage, flow.id, 1));
    FlowListItem item;
    item.id = flow.id;
    item.name = flow.name;
    item.node_count = static_cast<std::uint32_t>(flow.nodes.size());
    item.updated_at = flow.updated_at;
    item.schedule_secs = flow_schedule_secs(flow);
    if (!newest.empty()) item.last_run = std::move(newest.front());
    item.running = engine.flows && is_flow_running(*engine.flows, flow.id);
    items.push_back(std::move(item));
  }
  return items;
}

Result<FlowDocument> get_flow(const RunContext& engine, const std::string& flow_id) {
  std::optional<FlowDocument> flow = CORV_TRY(load_flow(engine.storage, flow_id));
  // A missing row arrives as an empty optional, not as a storage error; it becomes NotFound here,
  // and `duplicate_flow` passes that on.
  if (!flow) return std::unexpected(flow_not_found(flow_id));
  return std::move(*flow);
}

Result<FlowDocument> create_flow(const RunContext& engine, const std::string& name) {
  FlowDocument document;
  document.name = std::string(trim_unicode_whitespace(name));
  if (document.name.empty()) document.name = std::string(kUntitledFlowName);
  FlowNode start;
  start.id = uuid_v4();
  start.key = "start";
  start.x = 80;
  start.y = 200;
  // The 300 seconds have no effect while the trigger is manual.
  start.config.settings = FlowStartSettings{FlowTrigger::Manual, 300};
  document.nodes.push_back(std::move(start));
  document.viewport = FlowViewport{0, 0, 1};
  return save_flow(engine, std::move(document));
}

void renew_flow_ids(FlowDocument& document) {
  // Old node id to new one. The map has to be complete before the wires are rewritten, as a wire
  // may name any node, whatever its position in the list.
  std::unordered_map<std::string, std::string> renewed;
  renewed.reserve(document.nodes.size());
  for (FlowNode& node : document.nodes) {
    std::string fresh = uuid_v4();
    // Uses the old id as key, so it must run before `node.id` is overwritten.
    renewed[node.id] = fresh;
    node.id = std::move(fresh);
  }
  for (FlowEdge& edge : document.edges) {
    edge.id = uuid_v4();
    if (auto it = renewed.find(edge.source); it != renewed.end()) edge.source = it->second;
    if (auto it = renewed.find(edge.target); it != renewed.end()) edge.target = it->second;
  }
  document.id = uuid_v4();
}

bool pause_flow_schedules(FlowDocument& document) {
  bool paused = false;
  for (FlowNode& node : document.nodes) {
    auto* start = std::get_if<FlowStartSettings>(&node.config.settings);
    // Nodes already paused are passed over, so a second call on the same document returns false.
    if (start == nullptr || start->trigger != FlowTrigger::Schedule || start->schedule_paused) continue;
    start->schedule_paused = true;
    paused = true;
  }
  return paused;
}

Result<FlowDocument> duplicate_flow(const RunContext& engine, const std::string& flow_id) {
  FlowDocument copy = CORV_TRY(get_flow(engine, flow_id));
  renew_flow_ids(copy);
  copy.name += " (copy)";
  // The copy does not take over the creation time of its source.
  copy.created_at.clear();
  for (FlowNode& node : copy.nodes) {
    // Changes the trigger itself, unlike `pause_flow_schedules`; `every_secs` keeps its value.
    if (auto* start = std::get_if<FlowStartSettings>(&node.config.settings)) start->trigger = FlowTrigger::Manual;
  }
  return save_flow(engine, std::move(copy));
}

Result<bool> delete_flow(const RunContext& engine, const std::string& flow_id) {
  // The rows first: a delete the database refuses leaves the flow running and scheduled,
  // as its row still stands. (A run or a tick meanwhile finds the row gone and records
  // nothing.)
  const bool removed = CORV_TRY(delete_flow_rows(engine.storage, flow_id));
  // Not tied to `removed`: a run or timer still held for this id ends even when no row was found.
  if (engine.flows) {
    cancel_flow_run(*engine.flows, flow_id);
    unschedule_flow(*engine.flows, flow_id);
    broadcast_flow_event(*engine.flows, FlowsChangedEvent{});
  }
  return removed;
}

}  // namespace corvanite
