#pragma once
// Starting a flow run: the check, the run registry (one run per flow id), `run_started`,
// then the run task on the engine's runtime, which races the executor against the run's
// cancel signal, settles every node, stores the summary of a saved flow (its newest 30
// runs kept), leaves the registry, sends `run_finished` and hands the summary to whoever
// started the run.
//
// Run tasks belong to the engine's FlowRuntime: an engine that shuts down ends them.

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/runner/flow/flow_document.h"
#include "core/runner/flow/flow_run_records.h"

namespace corvanite {

struct RunContext;
struct FlowSummaryHandoff;

//! The receiving end of a run's summary: yields it once, or fails with Internal "The flow
//! run ended without a summary" when the run task ended without one. Dropping it leaves
//! the run alone.
class FlowSummaryReceiver {
 public:
  explicit FlowSummaryReceiver(std::shared_ptr<FlowSummaryHandoff> handoff) : handoff_(std::move(handoff)) {}
  boost::asio::awaitable<Result<FlowRunSummary>> receive();

 private:
  std::shared_ptr<FlowSummaryHandoff> handoff_;
};

struct StartedFlowRun {
  std::string run_id;
  FlowSummaryReceiver summary_receiver;
};

//! Checks and registers the run of `document` (taken over as it is, saved or not), sends
//! `run_started` and starts the run task. InvalidConfig "This flow cannot run yet: …"
//! for a flow with issues, then "\"<name>\" is already running. Stop it first." while a
//! run of the same id is registered.
Result<StartedFlowRun> start_flow_run(const RunContext& engine, FlowDocument document, FlowTrigger trigger);

}  // namespace corvanite
