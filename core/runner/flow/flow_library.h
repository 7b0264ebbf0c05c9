#pragma once
// The saved flows as the side panel works with them: the list with each flow's last run,
// schedule and running flag (`FlowListItem`), and creating, opening, copying and deleting
// flows. Every operation blocks on the database: callers run it on the blocking pool.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/runner/flow/flow_document.h"
#include "core/runner/flow/flow_run_records.h"

namespace corvanite {

struct RunContext;

//! A flow in the sidebar list.
struct FlowListItem {
  std::string id;
  std::string name;
  std::uint32_t node_count = 0;
  std::string updated_at;
  //! none without a scheduled Start node or while its schedule is switched off; 0 shown as 1
  std::optional<std::uint32_t> schedule_secs;
  std::optional<FlowRunBrief> last_run;
  bool running = false;

  bool operator==(const FlowListItem&) const = default;
};
CORV_DECLARE_RECORD(FlowListItem);

//! Every stored flow in the store's order; all or nothing when a run look-up fails.
Result<std::vector<FlowListItem>> list_flow_items(const RunContext& engine);

//! The stored flow, or NotFound "Flow '<id>' does not exist".
Result<FlowDocument> get_flow(const RunContext& engine, const std::string& flow_id);

//! Stores a new flow named `name` (trimmed; "Untitled Flow" when blank) holding one
//! manual Start node at 80, 200.
Result<FlowDocument> create_flow(const RunContext& engine, const std::string& name);

//! New ids for the flow, every node and every wire; wires keep joining the same nodes
//! (an end that names no node keeps its text).
void renew_flow_ids(FlowDocument& document);

//! Switches off the schedule of every scheduled Start node, keeping trigger and interval:
//! the flow then runs only when started, until the user switches the schedule on. True
//! when a node had its schedule on.
bool pause_flow_schedules(FlowDocument& document);

//! Stores a copy named "<name> (copy)" with new ids, whose Start nodes run by hand only.
Result<FlowDocument> duplicate_flow(const RunContext& engine, const std::string& flow_id);

//! Tells a running run of the flow to stop, ends its schedule timer, deletes its runs and
//! its row together and announces `flows_changed`; true when a stored flow was removed.
Result<bool> delete_flow(const RunContext& engine, const std::string& flow_id);

}  // namespace corvanite
