#pragma once
// The engine-wide state of flows, `FlowRuntime`: the subscribers of the flow event feed,
// the registry of running runs (one per flow id), the schedule timers and whether the
// scheduler has started. Made once with the engine and shared by every copy of it.
//
// Every map has its own mutex; none is held while another is taken or while a callback
// runs: events are delivered outside every lock, to the subscribers in the order they
// subscribed, and a subscriber whose delivery fails is dropped once the round is over.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/runner/flow/flow_document.h"
#include "core/runner/flow/flow_events.h"
#include "core/runtime/subscriber_list.h"
#include "core/runtime/task_group.h"

namespace corvanite {

//! The registry entry of a running flow. A run is a task of `run_tasks`, and a cancel is
//! that task's cancellation, as for data runs: a cancel that comes before the task has
//! taken its first step is kept (TaskGroup::spawn_reporting), one that comes before the
//! task is spawned is noted here and handed over by the spawn.
struct ActiveFlowRun {
  std::string run_id;
  TaskGroup::Handle task;       //!< empty until the run's task is spawned
  bool cancel_wanted = false;  //!< a cancel came before the task was spawned
};

struct FlowRuntime {
  FlowRuntime();
  ~FlowRuntime();
  FlowRuntime(const FlowRuntime&) = delete;
  FlowRuntime& operator=(const FlowRuntime&) = delete;

  //! The feed's subscribers; ids count from 1 and are never reused.
  SubscriberList<FlowEvent> subscribers;

  std::mutex runs_mutex;
  //! Running runs by the document's id, exactly as the document holds it (empty too).
  std::map<std::string, ActiveFlowRun> runs;

  std::mutex timers_mutex;
  //! Each scheduled flow's timer, by flow id: calling it ends the timer's task at its
  //! next wait. An entry stays after its timer ended on its own, until it is replaced or
  //! the flow unscheduled.
  std::map<std::string, std::function<void()>> timers;
  //! Set for good by the first start of the scheduler: flows are armed from then on.
  std::atomic<bool> scheduler_started{false};

  //! The run tasks and the schedule timers: an engine that shuts down ends them.
  std::shared_ptr<TaskGroup> run_tasks;
};

std::uint64_t add_flow_subscriber(FlowRuntime& runtime, SubscriberList<FlowEvent>::Callback callback);
//! Removes every subscriber with this id; an unknown id changes nothing.
void remove_flow_subscriber(FlowRuntime& runtime, std::uint64_t id);
void broadcast_flow_event(FlowRuntime& runtime, FlowEvent event);

//! Cancels the flow's run: true when the flow was running. Neither waits for the run to
//! end nor removes it from the registry.
bool cancel_flow_run(FlowRuntime& runtime, const std::string& flow_id);
bool is_flow_running(FlowRuntime& runtime, const std::string& flow_id);

//! Takes out the flow's timer entry and ends its timer, if it has one; then stores
//! `replacement`, when given, as the flow's timer. Of two calls for one flow, the later
//! replacement stays and the other timer is ended.
void unschedule_flow(FlowRuntime& runtime, const std::string& flow_id, std::function<void()> replacement = {});

//! The flows that have a timer entry, in no particular order.
std::vector<std::string> scheduled_flow_ids(FlowRuntime& runtime);

//! A flow's schedule: the first Start node, in document order, whose trigger is schedule.
struct FlowSchedule {
  std::uint32_t every_secs = 1;  //!< its `every_secs`, 0 counting as 1
  bool paused = false;           //!< kept, but switched off until the user switches it on
};
std::optional<FlowSchedule> flow_schedule(const FlowDocument& document);

//! The interval the flow runs on by itself: its schedule's, none without a schedule or
//! while the schedule is switched off.
std::optional<std::uint32_t> flow_schedule_secs(const FlowDocument& document);

//! After a save: whether the saved flow's timer must be armed again, because the
//! scheduler has started and the flow is new (no stored copy) or its schedule changed.
bool flow_schedule_needs_arming(const FlowRuntime& runtime, const FlowDocument* stored, const FlowDocument& saved);

}  // namespace corvanite
