// The response-time bars of the newest 40 runs: oldest on the left, failed runs red.

import { For, Show } from "solid-js";
import { scheduleState, selectScheduleRun } from "./schedule_store";
import { localeDateTime } from "./schedule_actions";
import { responseBars, scheduleDuration } from "./schedule_forms";

export function ResponseTimeBars() {
  const bars = () => responseBars(scheduleState.runs);
  return (
    <Show when={scheduleState.runs.length > 0}>
      <section class="rounded-xl border border-subtle bg-panel p-3" aria-label="Response times">
        <h3 class="mb-2 text-sm font-semibold text-secondary">{`Last ${bars().length} runs (avg response time)`}</h3>
        <div class="flex h-14 items-end gap-1" data-testid="schedule-bars">
          <For each={bars()}>
            {(bar) => (
              <button
                class="min-w-1 max-w-[18px] flex-1 rounded-t"
                classList={{ "outline outline-2 outline-offset-1 outline-[var(--accent-primary)]": scheduleState.selectedRunId === bar.run.id }}
                style={{ height: `${bar.height}%`, background: bar.failed ? "#ef4444" : "#22c55e" }}
                title={`${localeDateTime(bar.run.started_at)} · ${bar.run.status} · avg ${scheduleDuration(bar.run.avg_ms)}`}
                data-testid="schedule-bar"
                data-failed={bar.failed ? "true" : "false"}
                onClick={() => selectScheduleRun(bar.run.id)}
              />
            )}
          </For>
        </div>
      </section>
    </Show>
  );
}
