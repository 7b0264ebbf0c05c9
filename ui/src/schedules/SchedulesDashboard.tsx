// The schedules view: the alert strip, then the overview of every schedule, or the editor
// of one with its statistics, response-time bars, run history and the selected run.

import { For, onMount, Show } from "solid-js";
import { CalendarClock, X } from "lucide-solid";
import type { ScheduleListItem } from "../gen/commands";
import "./schedules.css";
import { newSchedule, openSchedule, scheduleState, setScheduleBadgeCount, dismissAlert, viewAlert } from "./schedule_store";
import { localeTime, useSecondClock } from "./schedule_actions";
import { passRateGood, runStatusTone, scheduleDuration, scheduleRelativeTime } from "./schedule_forms";
import { ScheduleEditor } from "./ScheduleEditor";
import { ScheduleStats } from "./ScheduleStats";
import { ResponseTimeBars } from "./ResponseTimeBars";
import { ScheduleRunHistory } from "./ScheduleRunHistory";
import { ScheduleRunDetails } from "./ScheduleRunDetails";

const CARD = "rounded-xl border border-subtle bg-panel";

function AlertStrip() {
  return (
    <For each={scheduleState.alerts}>
      {(run) => (
        <div role="alert" class="sched-alert flex items-center gap-3 rounded-xl border px-3 py-2" data-testid="schedule-alert">
          <div class="min-w-0 flex-1">
            <p class="text-md font-semibold text-primary">{`Health check failed: ${run.schedule_name}`}</p>
            <p class="truncate text-sm text-secondary">{`${run.message ?? "A request failed."} · ${localeTime(run.started_at)}`}</p>
          </div>
          <button class="btn btn-sm" onClick={() => void viewAlert(run)}>View</button>
          <button class="icon-btn" aria-label="Dismiss" title="Dismiss" onClick={() => dismissAlert(run.id)}>
            <X size={14} />
          </button>
        </div>
      )}
    </For>
  );
}

function ScheduleCard(props: { item: ScheduleListItem; now: number }) {
  const item = () => props.item;
  const next = () => {
    if (item().schedule.enabled === false) return "paused";
    if (item().cron_error) return "invalid cron";
    return `next ${scheduleRelativeTime(item().next_run_at, props.now)}`;
  };
  return (
    <button
      class={`${CARD} flex flex-col gap-2 p-3 text-left hover:border-strong`}
      onClick={() => openSchedule(item().schedule.id ?? null)}
      data-testid="schedule-card"
    >
      <div class="flex items-center gap-2">
        <span class="min-w-0 flex-1 truncate text-md font-semibold text-primary">{item().schedule.name}</span>
        <Show when={item().running}>
          <span class="sched-tone-blue rounded-full px-2 py-0.5 text-xs font-semibold">Running</span>
        </Show>
        <Show when={item().last_run}>
          {(last) => <span class={`sched-tone-${runStatusTone(last().status)} rounded-full px-2 py-0.5 text-xs font-semibold`}>{last().status}</span>}
        </Show>
      </div>
      <span class="truncate text-sm text-secondary" data-testid="schedule-card-target">{item().target_label}</span>
      <span class="truncate font-mono text-sm text-secondary" data-testid="schedule-card-next">{`${item().schedule.cron} · ${next()}`}</span>
      <div class="grid grid-cols-3 gap-2 pt-1">
        <div>
          <div class="text-xs text-muted">Runs</div>
          <div class="text-md font-semibold text-primary">{item().stats.runs.toLocaleString()}</div>
        </div>
        <div>
          <div class="text-xs text-muted">Pass rate</div>
          <div class="text-md font-semibold" classList={{ "sched-good": item().stats.runs > 0 && passRateGood(item().stats.pass_rate), "sched-bad": item().stats.runs > 0 && !passRateGood(item().stats.pass_rate) }}>
            {item().stats.runs > 0 ? `${Math.round(item().stats.pass_rate)}%` : "—"}
          </div>
        </div>
        <div>
          <div class="text-xs text-muted">Avg response</div>
          <div class="text-md font-semibold text-primary">{item().stats.runs > 0 ? scheduleDuration(item().stats.avg_ms) : "—"}</div>
        </div>
      </div>
    </button>
  );
}

function Overview() {
  const now = useSecondClock();
  return (
    <Show
      when={scheduleState.list.length > 0}
      fallback={
        <div class={`${CARD} mx-auto mt-8 flex max-w-xl flex-col items-center gap-3 p-8 text-center`} data-testid="schedules-empty">
          <div class="flex h-12 w-12 items-center justify-center rounded-2xl bg-tertiary text-muted">
            <CalendarClock size={24} />
          </div>
          <h2 class="text-lg font-semibold text-primary">Scheduled Health Checks</h2>
          <p class="text-md text-secondary">
            Run a collection or a Visual Flow on a cron schedule while Corvanite is open. Every run's pass rate and response times are kept; failing
            assertions or slow responses raise an alert and a desktop notification.
          </p>
          <button class="btn btn-primary" onClick={newSchedule}>New Schedule</button>
        </div>
      }
    >
      <div class="flex items-center gap-2">
        <h2 class="flex-1 text-lg font-semibold text-primary">Schedules (Cron)</h2>
        <button class="btn btn-primary btn-sm" onClick={newSchedule}>New Schedule</button>
      </div>
      <div class="grid gap-3" style={{ "grid-template-columns": "repeat(auto-fill, minmax(280px, 1fr))" }}>
        <For each={scheduleState.list}>{(item) => <ScheduleCard item={item} now={now()} />}</For>
      </div>
    </Show>
  );
}

export default function SchedulesDashboard() {
  onMount(() => setScheduleBadgeCount(0));
  const saved = () => scheduleState.selectedId !== null && scheduleState.selectedId !== "new";
  return (
    <div class="flex h-full flex-col gap-3 overflow-auto p-3" data-testid="schedules-dashboard">
      <AlertStrip />
      <Show when={scheduleState.draft} fallback={<Overview />}>
        <ScheduleEditor />
        <Show when={saved()}>
          <ScheduleStats />
          <ResponseTimeBars />
          <ScheduleRunHistory />
          <ScheduleRunDetails />
        </Show>
      </Show>
    </div>
  );
}
