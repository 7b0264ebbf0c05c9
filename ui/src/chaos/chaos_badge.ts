// The Chaos Lab's activity-bar count: rows with chaos that arrived while the Lab was not shown.

import { createSignal } from "solid-js";

const [count, setCount] = createSignal(0);

export const chaosBadgeCount = count;

export function raiseChaosBadge(rows: number): void {
  if (rows > 0) setCount((n) => n + rows);
}

export function clearChaosBadge(): void {
  setCount(0);
}
