// The schedules view's confirmed actions and the clock its relative times follow.

import { createSignal, onCleanup } from "solid-js";
import { confirmAction } from "../bridge/plugins";
import { clearScheduleRuns, deleteSchedule } from "./schedule_store";

export async function confirmDeleteSchedule(id: string, name: string): Promise<void> {
  if (await confirmAction("Delete schedule", `Delete "${name}" and its run history?`, "Delete")) await deleteSchedule(id);
}

export async function confirmClearScheduleRuns(id: string): Promise<void> {
  if (await confirmAction("Clear run history", "Delete every stored run of this schedule?", "Clear")) await clearScheduleRuns(id);
}

/** The time now, refreshed every second while the calling component lives. */
export function useSecondClock(): () => number {
  const [now, setNow] = createSignal(Date.now());
  const timer = setInterval(() => setNow(Date.now()), 1000);
  onCleanup(() => clearInterval(timer));
  return now;
}

export const localeDateTime = (at: string) => {
  const time = Date.parse(at);
  return Number.isFinite(time) ? new Date(time).toLocaleString() : at;
};

export const localeTime = (at: string) => {
  const time = Date.parse(at);
  return Number.isFinite(time) ? new Date(time).toLocaleTimeString() : at;
};
