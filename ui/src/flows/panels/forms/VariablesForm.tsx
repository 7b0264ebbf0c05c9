// The Set Variables node's form: one row per assignment, added and removed here.

import { Index } from "solid-js";
import { Plus, X } from "lucide-solid";
import type { FlowAssignment, FlowNode } from "../../../gen/commands";
import { Field } from "../../../ui/Field";
import { updateNodeConfig } from "../../flow_store";
import { Code, Note } from "./form_parts";

const CELL = "field !h-7 min-w-0 flex-1 font-mono text-sm";

export function VariablesForm(props: { node: FlowNode & { config: { kind: "transform" } } }) {
  const edit = (change: (rows: FlowAssignment[]) => void) =>
    updateNodeConfig(props.node.id, (c) => {
      if (c.kind !== "transform") return;
      c.assignments ??= [];
      change(c.assignments);
    });
  return (
    <div class="flex flex-col gap-3">
      <Field label="Variables">
        <Index each={props.node.config.assignments ?? []}>
          {(row, i) => (
            <div class="flex items-center gap-1.5" data-testid="flow-assignment">
              <input
                type="checkbox"
                class="h-3.5 w-3.5 shrink-0 accent-accent"
                aria-label="Enabled"
                checked={row().enabled !== false}
                onChange={(e) => edit((rows) => void (rows[i]!.enabled = e.currentTarget.checked))}
              />
              <input class={CELL} placeholder="name" aria-label="Variable name" value={row().name} onInput={(e) => edit((rows) => void (rows[i]!.name = e.currentTarget.value))} />
              <span class="text-muted">=</span>
              <input
                class={CELL}
                placeholder="$.body.token"
                aria-label="Variable value"
                value={row().expression}
                onInput={(e) => edit((rows) => void (rows[i]!.expression = e.currentTarget.value))}
              />
              <button class="icon-btn !h-7 !w-7 shrink-0" aria-label="Remove variable" title="Remove variable" onClick={() => edit((rows) => void rows.splice(i, 1))}>
                <X size={13} />
              </button>
            </div>
          )}
        </Index>
        <button class="flex items-center gap-1 self-start text-xs text-accent hover:underline" onClick={() => edit((rows) => void rows.push({ name: "", expression: "", enabled: true }))}>
          <Plus size={12} />
          Add variable
        </button>
      </Field>
      <Note>
        Values: JSONPath on the input (<Code>$.body.token</Code>), an expression (<Code>node1.body.items | length</Code>, <Code>(vars.total or 0) + 1</Code>), a quoted string, or
        text with <Code>{"{{templates}}"}</Code>. Later nodes use <Code>{"{{name}}"}</Code> or <Code>vars.name</Code>.
      </Note>
    </div>
  );
}
