/*
 * Masks a node update or a whole run summary in place by handing its texts to the inherited mask
 * overloads; ids, titles and states stay as they are.
 */
#include "core/runner/flow/flow_record_mask.h"

#include "core/runner/flow/flow_events.h"
#include "core/runner/flow/flow_run_records.h"

namespace corvanite {

void FlowRecordMask::mask(FlowNodeUpdate& update) const {
  mask(update.detail);
  mask(update.output);
  mask(update.error);
}

void FlowRecordMask::mask(FlowRunSummary& summary) const {
  if (empty()) return;
  for (FlowNodeResult& result : summary.nodes) {
    mask(result.detail);
    mask(result.output);
    mask(result.error);
  }
  mask(summary.variables);
  mask(summary.error);
}

}  // namespace corvanite
