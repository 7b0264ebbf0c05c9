#pragma once
// RunContext: what the runners are handed — Run & Diff, flows, data runs, schedules and
// load tests — their stores and registries on top of the protocol context they send
// through. Copying is cheap and shares everything.

#include <memory>

#include "core/protocols/protocol_context.h"

namespace corvanite {

class ActiveLoadTest;
struct DataRunRegistry;
struct DiffStore;
struct FlowRuntime;
struct Scheduler;

struct RunContext : ProtocolContext {
  //! The open response diffs (at most 8); empty when the engine is built.
  std::shared_ptr<DiffStore> diffs;
  //! Data runs: the datasets kept for them (the last four).
  std::shared_ptr<DataRunRegistry> data_runs;
  //! Flows: the event feed's subscribers, the running runs and the schedule timers.
  std::shared_ptr<FlowRuntime> flows;
  //! Schedules: their subscribers, armed timers, runs under way and the started flag.
  std::shared_ptr<Scheduler> schedules;
  //! The one running load test (its id) and its run task, whose cancellation cancels it.
  std::shared_ptr<ActiveLoadTest> active_load_test;
};

}  // namespace corvanite
