// The pills of a log row: its method, its status (or how it ended without one) and the
// chaos actions applied to it.

import { For } from "solid-js";
import type { ChaosAction, ChaosLogEntry } from "../../gen/commands";
import { Pill } from "../../ui/Pill";
import { methodColour, statusColour } from "../../workbench/pills";
import { actionPill, noResponseLabel } from "./log_format";

export function MethodPill(props: { method: string }) {
  return (
    <Pill colour={methodColour(props.method)} class="font-mono" testId="log-method-pill">
      {props.method}
    </Pill>
  );
}

export function LogStatusPill(props: { entry: Pick<ChaosLogEntry, "status" | "outcome"> }) {
  return (
    <Pill
      colour={props.entry.status === null ? "orange" : statusColour(props.entry.status)}
      class="font-mono"
      testId="log-status-pill"
    >
      {props.entry.status === null ? noResponseLabel(props.entry) : String(props.entry.status)}
    </Pill>
  );
}

export function ChaosActionPills(props: { actions: readonly ChaosAction[]; limit?: number }) {
  const shown = () => (props.limit === undefined ? props.actions : props.actions.slice(0, props.limit));
  return (
    <span class="inline-flex min-w-0 gap-1 overflow-hidden" data-testid="chaos-action-pills">
      <For each={shown()}>
        {(action) => {
          const pill = actionPill(action);
          return (
            <Pill colour={pill.tone} class="whitespace-nowrap font-mono" testId="chaos-action-pill">
              {pill.label}
            </Pill>
          );
        }}
      </For>
    </span>
  );
}
