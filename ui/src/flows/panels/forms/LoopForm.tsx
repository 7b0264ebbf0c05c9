// The For Each node's form: the list, the iteration cap and whether a failed item stops it.

import type { FlowNode } from "../../../gen/commands";
import { Field } from "../../../ui/Field";
import { updateNodeConfig } from "../../flow_store";
import { maxIterationsFrom } from "../panel_texts";
import { CheckRow, Code, CommitNumber, MONO_INPUT, Note } from "./form_parts";

export function LoopForm(props: { node: FlowNode & { config: { kind: "loop" } } }) {
  const edit = (change: (c: FlowNode["config"] & { kind: "loop" }) => void) =>
    updateNodeConfig(props.node.id, (c) => {
      if (c.kind === "loop") change(c);
    });
  return (
    <div class="flex flex-col gap-3">
      <Field label="List to loop over" hint="JSONPath on the input ($.body.items, $.body[*].id) or an expression (node1.body.users).">
        <input class={MONO_INPUT} aria-label="List to loop over" value={props.node.config.items} onInput={(e) => edit((c) => void (c.items = e.currentTarget.value))} />
      </Field>
      <Field label="Max iterations">
        <CommitNumber
          label="Max iterations"
          min={1}
          value={props.node.config.max_iterations ?? 1000}
          store={(text) => {
            const n = maxIterationsFrom(text);
            edit((c) => void (c.max_iterations = n));
            return n;
          }}
        />
      </Field>
      <CheckRow label="Keep going when an item fails" checked={props.node.config.continue_on_error ?? false} onChange={(on) => edit((c) => void (c.continue_on_error = on))} />
      <Note>
        Nodes wired to <b>Each item</b> run once per item, one item at a time, with <Code>item</Code>, <Code>index</Code> and <Code>$</Code> = the item. <b>Done</b>{" "}
        fires after the last item; this node's output has <Code>count</Code>, <Code>failed</Code> and <Code>items</Code>.
      </Note>
    </div>
  );
}
