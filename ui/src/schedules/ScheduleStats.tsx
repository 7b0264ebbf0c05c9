// The figures of a saved schedule: stored runs, their pass rate, average response, last
// and next run.

import { For } from "solid-js";
import { scheduleItem, scheduleState } from "./schedule_store";
import { useSecondClock } from "./schedule_actions";
import { passRateGood, scheduleDuration, scheduleRelativeTime } from "./schedule_forms";

export function ScheduleStats() {
  const now = useSecondClock();
  const item = () => scheduleItem(scheduleState.selectedId);
  const figures = () => {
    const i = item();
    const runs = i?.stats.runs ?? 0;
    const rate = i?.stats.pass_rate ?? 0;
    return [
      { label: "Runs kept", value: runs.toLocaleString(), tone: "" },
      { label: "Pass rate (runs)", value: runs > 0 ? `${Math.round(rate)}%` : "—", tone: runs > 0 ? (passRateGood(rate) ? "sched-good" : "sched-bad") : "" },
      { label: "Avg response", value: runs > 0 ? scheduleDuration(i!.stats.avg_ms) : "—", tone: "" },
      { label: "Last run", value: i?.last_run ? scheduleRelativeTime(i.last_run.started_at, now()) : "never", tone: "" },
      { label: "Next run", value: scheduleState.draft?.enabled === false ? "paused" : scheduleRelativeTime(i?.next_run_at, now()), tone: "" },
    ];
  };
  return (
    <section class="grid gap-2" style={{ "grid-template-columns": "repeat(auto-fill, minmax(150px, 1fr))" }} aria-label="Schedule statistics">
      <For each={figures()}>
        {(f) => (
          <div class="rounded-xl border border-subtle bg-panel px-3 py-2" data-testid="schedule-stat">
            <div class="text-xs text-muted">{f.label}</div>
            <div class={`text-md font-semibold ${f.tone || "text-primary"}`}>{f.value}</div>
          </div>
        )}
      </For>
    </section>
  );
}
