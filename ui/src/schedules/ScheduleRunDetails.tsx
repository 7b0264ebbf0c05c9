// The selected run of a schedule: its status, tests and slow count, message, and the
// table of its requests, slow times red and bold. It sits below the run history, so a run
// chosen there (or by an alert's View) is scrolled into sight.

import { createEffect, For, on, Show } from "solid-js";
import { X } from "lucide-solid";
import type { ScheduleRequestResult } from "../gen/commands";
import { MethodTag } from "../runner/MethodTag";
import { scheduleState, selectScheduleRun } from "./schedule_store";
import { localeDateTime } from "./schedule_actions";
import { runStatusTone, scheduleDuration } from "./schedule_forms";

function resultDetails(res: ScheduleRequestResult): string {
  if (res.error) return res.error;
  const tests = res.tests_passed + res.tests_failed;
  return [tests > 0 ? `${res.tests_passed}/${tests} tests` : "", res.slow ? "slower than the threshold" : ""].filter(Boolean).join(" · ");
}

const COLUMNS = "minmax(180px, 2fr) 80px 64px 90px minmax(160px, 2fr)";

export function ScheduleRunDetails() {
  const run = () => scheduleState.runs.find((r) => r.id === scheduleState.selectedRunId);
  let section: HTMLElement | undefined;
  createEffect(
    on(
      () => run()?.id,
      (id) => {
        if (id) requestAnimationFrame(() => section?.scrollIntoView({ block: "nearest" }));
      },
    ),
  );
  return (
    <Show when={run()}>
      {(r) => (
        <section
          ref={section}
          class="flex flex-col gap-2 rounded-xl border border-subtle bg-panel p-3"
          aria-label="Run details"
          data-testid="schedule-run-details"
        >
          <div class="flex flex-wrap items-center gap-2">
            <h3 class="text-md font-semibold text-primary">{`Run of ${localeDateTime(r().started_at)}`}</h3>
            <span class={`sched-tone-${runStatusTone(r().status)} rounded-full px-1.5 text-xs font-semibold`}>{r().status}</span>
            <span class="flex-1 text-sm text-secondary">
              {`tests ${r().tests_passed}/${r().tests_passed + r().tests_failed} · max ${scheduleDuration(r().max_ms)}${r().slow_requests > 0 ? ` · ${r().slow_requests} slow` : ""}`}
            </span>
            <button class="icon-btn" aria-label="Close run" title="Close run" onClick={() => selectScheduleRun(null)}>
              <X size={14} />
            </button>
          </div>
          <Show when={r().message}>
            <p class="text-sm" classList={{ "text-error": r().status !== "passed", "text-secondary": r().status === "passed" }}>{r().message}</p>
          </Show>
          <Show when={r().results.length > 0}>
            <div role="table" aria-label="Run results" class="text-sm">
              <div role="row" class="grid gap-2 border-b border-subtle py-1 text-xs font-semibold uppercase tracking-wide text-muted" style={{ "grid-template-columns": COLUMNS }}>
                <For each={["Request", "Result", "Status", "Time", "Details"]}>{(h) => <span role="columnheader">{h}</span>}</For>
              </div>
              <For each={r().results}>
                {(res) => (
                  <div role="row" class="grid items-center gap-2 border-b border-subtle py-1" style={{ "grid-template-columns": COLUMNS }} data-testid="schedule-result-row">
                    <span class="flex min-w-0 items-center gap-2" title={res.url}>
                      <MethodTag method={res.method} />
                      <span class="truncate text-primary">{res.name}</span>
                    </span>
                    <span class={`sched-outcome-${res.outcome} font-semibold`}>{res.outcome.toUpperCase()}</span>
                    <span class="text-secondary">{res.status_code > 0 ? res.status_code : "—"}</span>
                    <span classList={{ "font-bold text-error": res.slow, "text-secondary": !res.slow }}>{res.outcome === "error" ? "—" : scheduleDuration(res.duration_ms)}</span>
                    <span class="truncate text-secondary" title={res.error ?? ""}>
                      {resultDetails(res)}
                    </span>
                  </div>
                )}
              </For>
            </div>
          </Show>
        </section>
      )}
    </Show>
  );
}
