#pragma once
// The mask of a flow run's record (run_record_mask.h): every node update as it is recorded
// (its output, detail and error), masked with what the run's sends used so far, and the
// summary once more at the end (every node's result, the run's variables and error) with
// all of them, so that a value a later send used is masked in an earlier node's record too.
// The flow's context is never masked: later nodes read the values as they came.

#include "core/runner/run_record_mask.h"

namespace corvanite {

struct FlowNodeUpdate;
struct FlowRunSummary;

class FlowRecordMask : public RunRecordMask {
 public:
  using RunRecordMask::mask;
  //! An update's detail, output and error.
  void mask(FlowNodeUpdate& update) const;
  //! Every node result's detail, output and error, the variables and the error.
  void mask(FlowRunSummary& summary) const;
};

}  // namespace corvanite
