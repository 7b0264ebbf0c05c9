// The schedules side panel: New Schedule, the first alert, one row per schedule with its
// dot, cron, next run, pass rate and menu, and the help box.

import { For, Show } from "solid-js";
import { MoreHorizontal, Plus } from "lucide-solid";
import type { ScheduleListItem } from "../gen/commands";
import type { MenuItem } from "../shell/ContextMenu";
import { MenuButton } from "../ui/MenuButton";
import "./schedules.css";
import { newSchedule, openSchedule, runScheduleNow, scheduleState, setScheduleEnabled } from "./schedule_store";
import { confirmDeleteSchedule, localeDateTime, useSecondClock } from "./schedule_actions";
import { passRateGood, scheduleDot, scheduleRelativeTime } from "./schedule_forms";

export function SchedulesHeaderActions() {
  return (
    <button class="icon-btn !h-6 !w-6" aria-label="New Schedule" title="New Schedule" onClick={newSchedule}>
      <Plus size={15} />
    </button>
  );
}

function ScheduleRow(props: { item: ScheduleListItem; now: number }) {
  const schedule = () => props.item.schedule;
  const id = () => schedule().id ?? "";
  const enabled = () => schedule().enabled !== false;
  const running = () => props.item.running || scheduleState.runningNow.includes(id());
  const last = () => props.item.last_run;
  const dot = () => scheduleDot(running(), last());
  const items = (): MenuItem[] => [
    { label: "Run now", run: () => void runScheduleNow(id()) },
    { label: enabled() ? "Pause" : "Resume", run: () => void setScheduleEnabled(id(), !enabled()) },
    { separator: true },
    { label: "Delete", danger: true, run: () => void confirmDeleteSchedule(id(), schedule().name) },
  ];
  return (
    <li
      class="group flex cursor-pointer items-center gap-2 rounded-lg px-2 py-1.5 hover:bg-hover"
      classList={{ "opacity-60": !enabled(), "bg-tertiary": scheduleState.selectedId === id() }}
      tabIndex={0}
      onClick={() => openSchedule(id())}
      onKeyDown={(e) => {
        if (e.key === "Enter" && e.target === e.currentTarget) openSchedule(id());
      }}
      data-testid="schedule-row"
      data-enabled={enabled() ? "true" : "false"}
    >
      <span
        class={`sched-dot-${dot()} h-2 w-2 shrink-0 rounded-full`}
        title={last() ? `Last run ${last()!.status} · ${localeDateTime(last()!.started_at)}` : "Never run"}
        data-testid="schedule-dot"
        data-dot={dot()}
      />
      <div class="min-w-0 flex-1">
        <div class="truncate text-md text-primary" classList={{ "font-semibold": scheduleState.selectedId === id() }}>{schedule().name}</div>
        <div class="truncate text-xs text-secondary" data-testid="schedule-row-line">
          <span class="font-mono">{schedule().cron}</span>
          <Show when={props.item.cron_error}>
            <span class="text-error"> · invalid</span>
          </Show>
          <Show when={!enabled()}>
            <span> · paused</span>
          </Show>
          <Show when={enabled() && props.item.next_run_at}>
            <span>{` · ${scheduleRelativeTime(props.item.next_run_at, props.now)}`}</span>
          </Show>
        </div>
      </div>
      <Show when={props.item.stats.runs > 0}>
        <span
          class="text-xs font-semibold"
          classList={{ "sched-good": passRateGood(props.item.stats.pass_rate), "sched-bad": !passRateGood(props.item.stats.pass_rate) }}
          title={`${props.item.stats.passed} of ${props.item.stats.runs} runs passed`}
        >
          {`${Math.round(props.item.stats.pass_rate)}%`}
        </span>
      </Show>
      <span onClick={(e) => e.stopPropagation()}>
        <MenuButton label={`${schedule().name} actions`} items={items()} class="icon-btn !h-6 !w-6 opacity-60 group-hover:opacity-100">
          <MoreHorizontal size={14} />
        </MenuButton>
      </span>
    </li>
  );
}

export function SchedulesSidebar() {
  const now = useSecondClock();
  const first = () => scheduleState.alerts[0];
  return (
    <div class="flex flex-col gap-2 p-2" data-testid="schedules-sidebar">
      <button class="btn btn-primary w-full" onClick={newSchedule}>New Schedule</button>
      <Show when={first()}>
        {(alert) => (
          <button class="sched-alert rounded-lg border px-2 py-1.5 text-left" onClick={() => openSchedule(alert().schedule_id)} data-testid="schedule-sidebar-alert">
            <div class="text-sm font-semibold text-primary">
              {scheduleState.alerts.length === 1 ? `${alert().schedule_name} failed` : `${scheduleState.alerts.length} checks failed`}
            </div>
            <div class="truncate text-xs text-secondary">{alert().message ?? "A request failed."}</div>
          </button>
        )}
      </Show>
      <Show
        when={scheduleState.list.length > 0}
        fallback={
          <p class="px-2 text-sm text-secondary">
            {scheduleState.loaded ? "No schedules yet. A schedule runs a collection or flow on a cron expression while Corvanite is open." : "Loading…"}
          </p>
        }
      >
        <ul class="flex flex-col gap-0.5" aria-label="Schedules">
          <For each={scheduleState.list}>{(item) => <ScheduleRow item={item} now={now()} />}</For>
        </ul>
      </Show>
      <div class="mt-2 flex flex-col gap-1 rounded-lg border border-subtle bg-base p-2 text-xs text-secondary">
        <p>
          Cron: minute hour day month weekday, e.g. <span class="font-mono">*/5 * * * *</span>. Add a seconds field first for fast tests:{" "}
          <span class="font-mono">*/30 * * * * *</span>.
        </p>
        <p>Checks run while Corvanite is open; a failed check shows a desktop notification.</p>
      </div>
    </div>
  );
}
