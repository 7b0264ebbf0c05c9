#include "core/runner/flow/flow_schedules.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/runner/cron/scheduler.h"
#include "core/runner/run_context.h"
#include "core/runner/flow/flow_run.h"
#include "core/runner/flow/flow_runtime.h"
#include "core/runner/flow/flow_store.h"
#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"
#include "core/runtime/task_group.h"

namespace corvanite {

namespace asio = boost::asio;

void arm_flow_schedule(const RunContext& engine, const FlowDocument& document) {
  FlowRuntime& flows = *engine.flows;
  if (!flows.scheduler_started.load()) return;
  const std::optional<std::uint32_t> period = flow_schedule_secs(document);
  if (!period) {
    unschedule_flow(flows, document.id);
    return;
  }
  // Spawned before the timers lock is taken; the replacement happens under it. The arming
  // instant is read here, not when the task first runs.
  const std::shared_ptr<ScheduleClock> clock = engine.schedules ? engine.schedules->clock : local_schedule_clock();
  const TaskGroup::Handle timer = flows.run_tasks->spawn(
      asio::make_strand(engine.runtime->io()), flow_schedule_timer(engine, clock, document.id, *period, clock->now()));
  unschedule_flow(flows, document.id, [timer] { timer.cancel(); });
}

asio::awaitable<void> flow_schedule_timer(RunContext engine, std::shared_ptr<ScheduleClock> clock, std::string flow_id,
                                          std::uint32_t period_secs, LocalDateTime armed) {
  co_await asio::this_coro::throw_if_cancelled(false);
  const std::int64_t period = std::int64_t{period_secs == 0 ? 1 : period_secs} * 1'000'000'000;
  LocalDateTime next = advanced_by(armed, period);  // the tick at the arming instant is not used
  for (;;) {
    if (co_await sleep_until(*clock, next)) co_return;
    // The next tick after the present: ticks missed meanwhile are not made up. A clock set
    // back behind the arming instant counts the ticks from where it stands now.
    const LocalDateTime now = clock->now();
    if (nanoseconds_between(armed, now) < 0) armed = now;
    next = advanced_by(armed, period * (nanoseconds_between(armed, now) / period + 1));

    auto load = [engine, flow_id]() { return load_flow(engine.storage, flow_id); };
    auto loaded = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(load));
    if (co_await task_cancelled()) co_return;
    if (!loaded || !*loaded || !flow_schedule_secs(**loaded)) co_return;
    if (is_flow_running(*engine.flows, flow_id)) continue;  // never queued behind a run
    // A run that cannot start (a flow with issues) is dropped without a trace.
    (void)start_flow_run(engine, std::move(**loaded), FlowTrigger::Schedule);
  }
}

Result<std::uint32_t> flow_start_scheduler(const RunContext& engine) {
  FlowRuntime& flows = *engine.flows;
  if (!flows.scheduler_started.exchange(true)) {
    const std::vector<FlowDocument> stored = CORV_TRY(list_flows(engine.storage));
    for (const FlowDocument& document : stored) arm_flow_schedule(engine, document);
  }
  return static_cast<std::uint32_t>(scheduled_flow_ids(flows).size());
}

}  // namespace corvanite
