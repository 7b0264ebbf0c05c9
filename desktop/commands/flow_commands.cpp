// Flows. The check is a pure function of the document and runs on the command's task.

#include "desktop/commands/flow_commands.h"

#include <vector>

#include "core/runner/flow/flow_document.h"
#include "core/runner/flow/flow_graph.h"
#include "desktop/bridge/binder.h"

namespace corvanite::desktop {

namespace {

Result<std::vector<FlowIssue>> flow_validate_command(FlowDocument flow) { return flow_issues(flow); }

}  // namespace

std::vector<CommandRow> flow_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&flow_validate_command>(
      "flow_validate", {"flow"}, "Problems that would stop the flow from running (empty = runnable)."));
  return rows;
}

}  // namespace corvanite::desktop
