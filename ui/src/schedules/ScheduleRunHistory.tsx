// The run history of a saved schedule: 30 px virtual rows, newest first; a click selects a
// run and a second click deselects it.

import { For, Show } from "solid-js";
import { createVirtualizer } from "@tanstack/solid-virtual";
import { scheduleState, selectScheduleRun } from "./schedule_store";
import { confirmClearScheduleRuns, localeDateTime } from "./schedule_actions";
import { runStatusTone, scheduleDuration } from "./schedule_forms";

const COLUMNS = "170px 76px 74px 80px 86px 86px minmax(0, 1fr)";
const ROW = 30;

function RunRows() {
  let scroller!: HTMLDivElement;
  const runs = () => scheduleState.runs;
  const virtualizer = createVirtualizer({
    get count() {
      return runs().length;
    },
    getScrollElement: () => scroller,
    estimateSize: () => ROW,
    overscan: 10,
  });
  return (
    <div ref={scroller} class="max-h-[340px] overflow-auto">
      <div class="relative" style={{ height: `${virtualizer.getTotalSize()}px` }}>
        <For each={virtualizer.getVirtualItems()}>
          {(v) => (
            <Show when={runs()[v.index]}>
              {(run) => (
                <button
                  class="absolute left-0 top-0 grid w-full items-center gap-2 border-b border-subtle px-3 text-left text-sm hover:bg-hover"
                  classList={{ "bg-tertiary": scheduleState.selectedRunId === run().id }}
                  style={{ "grid-template-columns": COLUMNS, height: `${ROW}px`, transform: `translateY(${v.start}px)` }}
                  onClick={() => selectScheduleRun(scheduleState.selectedRunId === run().id ? null : run().id)}
                  data-testid="schedule-run-row"
                >
                  <span class="truncate text-primary">{localeDateTime(run().started_at)}</span>
                  <span class="text-secondary">{run().trigger === "manual" ? "manual" : "cron"}</span>
                  <span>
                    <span class={`sched-tone-${runStatusTone(run().status)} rounded-full px-1.5 text-xs font-semibold`}>{run().status}</span>
                  </span>
                  <span class="text-secondary">{`${run().requests_passed}/${run().requests_total} (${Math.round(run().pass_rate)}%)`}</span>
                  <span class="text-secondary">{run().requests_total > 0 ? scheduleDuration(run().avg_ms) : "—"}</span>
                  <span class="text-secondary">{scheduleDuration(run().duration_ms)}</span>
                  <span class="truncate text-secondary" title={run().message ?? ""}>{run().message || "All requests passed"}</span>
                </button>
              )}
            </Show>
          )}
        </For>
      </div>
    </div>
  );
}

export function ScheduleRunHistory() {
  const runs = () => scheduleState.runs;
  const id = () => scheduleState.selectedId ?? "";
  return (
    <section class="flex min-h-[260px] flex-col rounded-xl border border-subtle bg-panel" aria-label="Run history" data-testid="schedule-history">
      <div class="flex items-center gap-2 border-b border-subtle px-3 py-2">
        <h3 class="text-md font-semibold text-primary">Run history</h3>
        <span class="flex-1 text-sm text-secondary">{`${runs().length} shown`}</span>
        <button class="btn btn-sm" disabled={runs().length === 0} onClick={() => void confirmClearScheduleRuns(id())}>Clear</button>
      </div>
      {/* Cut like the rows' cells: a heading wider than its column would make the whole view scroll sideways. */}
      <div class="grid gap-2 overflow-hidden border-b border-subtle px-3 py-1 text-xs font-semibold uppercase tracking-wide text-muted" style={{ "grid-template-columns": COLUMNS }}>
        <For each={["Time", "Trigger", "Status", "Pass rate", "Avg", "Duration", "Details"]}>{(h) => <span class="truncate">{h}</span>}</For>
      </div>
      <Show
        when={runs().length > 0}
        fallback={
          <p class="p-4 text-sm text-secondary" data-testid="schedule-history-empty">
            {scheduleState.runsLoading ? "Loading…" : "No runs yet. Click Run Now, or wait for the next scheduled time."}
          </p>
        }
      >
        <RunRows />
      </Show>
    </section>
  );
}
