// The Start node's form: manual or scheduled, and the interval in a unit of choice.

import { createEffect, createSignal, For, on, Show } from "solid-js";
import type { FlowNode } from "../../../gen/commands";
import { Field } from "../../../ui/Field";
import { updateNodeConfig } from "../../flow_store";
import { formatInterval } from "../../flow_texts";
import { INTERVAL_UNITS, intervalForUnit, intervalFromNumber, intervalUnit, type IntervalUnit } from "../panel_texts";
import { CommitNumber, INPUT } from "./form_parts";

export function StartForm(props: { node: FlowNode & { config: { kind: "start" } } }) {
  const every = () => props.node.config.every_secs ?? 300;
  const [unit, setUnit] = createSignal<IntervalUnit>(intervalUnit(every()));
  createEffect(on(() => props.node.id, () => setUnit(intervalUnit(every()))));
  const store = (secs: number) =>
    updateNodeConfig(props.node.id, (c) => {
      if (c.kind === "start") c.every_secs = secs;
    });
  const setTrigger = (trigger: "manual" | "schedule") =>
    updateNodeConfig(props.node.id, (c) => {
      if (c.kind !== "start") return;
      c.trigger = trigger;
      if (trigger === "schedule" && c.every_secs === undefined) c.every_secs = 300;
    });
  const scheduled = () => props.node.config.trigger === "schedule";
  return (
    <div class="flex flex-col gap-3">
      <Field label="Trigger">
        <label class="flex items-center gap-2 text-sm">
          <input type="radio" name={`trigger-${props.node.id}`} checked={!scheduled()} onChange={() => setTrigger("manual")} />
          Manual (Run Flow)
        </label>
        <label class="flex items-center gap-2 text-sm">
          <input type="radio" name={`trigger-${props.node.id}`} checked={scheduled()} onChange={() => setTrigger("schedule")} />
          Scheduled
        </label>
      </Field>
      <Show when={scheduled()}>
        <Field label="Run every" hint="Runs in the background while Corvanite is open (failures show a notification). Run Flow still works.">
          <div class="flex gap-2">
            <CommitNumber
              label="Run every"
              min={1}
              value={Math.max(1, Math.round(every() / unit()))}
              store={(text) => {
                const secs = intervalFromNumber(text, unit());
                store(secs);
                return secs / unit();
              }}
            />
            <select
              class={INPUT}
              aria-label="Unit"
              value={String(unit())}
              onChange={(e) => {
                const next = Number(e.currentTarget.value) as IntervalUnit;
                store(intervalForUnit(every(), next));
                setUnit(next);
              }}
            >
              <For each={INTERVAL_UNITS}>{(u) => <option value={String(u.value)}>{u.label}</option>}</For>
            </select>
          </div>
          <span class="text-xs text-secondary">{`Currently every ${formatInterval(every())}.`}</span>
        </Field>
      </Show>
    </div>
  );
}
