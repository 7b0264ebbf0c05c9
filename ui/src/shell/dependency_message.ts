// The status bar's note while a send first runs a request it depends on.

import { tabsState } from "../workbench/tabs_store";
import type { StreamTelemetryEvent } from "../workbench/types";

export function dependencyNote(events: readonly StreamTelemetryEvent[]): string | undefined {
  let candidate: StreamTelemetryEvent | undefined;
  for (const e of events) if (e.phase === "Dependency") candidate = e;
  if (!candidate) return undefined;
  const name = candidate.message.replace(/^Running dependency: /, "").replace(/…$/, "");
  const last = events[events.length - 1];
  return last === candidate || last.message.startsWith(`${name}: `) ? candidate.message : undefined;
}

export function dependencyMessage(): string | undefined {
  for (const [id, sending] of Object.entries(tabsState.sending)) {
    if (!sending) continue;
    const note = dependencyNote(tabsState.telemetryEvents[id] ?? []);
    if (note) return note;
  }
  return undefined;
}
