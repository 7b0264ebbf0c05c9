// The Condition node's form: the expression and four examples that replace it.

import { For } from "solid-js";
import type { FlowNode } from "../../../gen/commands";
import { Field } from "../../../ui/Field";
import { updateNodeConfig } from "../../flow_store";

const EXAMPLES = ["$.status == 200", "$.status >= 200 && $.status < 300", "input.body.authenticated == true", "$.body.items.length > 0"];

export function ConditionForm(props: { node: FlowNode & { config: { kind: "condition" } } }) {
  const set = (expression: string) =>
    updateNodeConfig(props.node.id, (c) => {
      if (c.kind === "condition") c.expression = expression;
    });
  return (
    <Field label="Expression" hint="True → the True port fires, false → the False port; the other branch is skipped.">
      <textarea
        class="field min-h-16 w-full py-1.5 font-mono text-sm"
        spellcheck={false}
        aria-label="Expression"
        value={props.node.config.expression}
        onInput={(e) => set(e.currentTarget.value)}
      />
      <div class="flex flex-wrap gap-1">
        <For each={EXAMPLES}>
          {(example) => (
            <button class="pill pill-neutral cursor-pointer font-mono" onClick={() => set(example)}>
              {example}
            </button>
          )}
        </For>
      </div>
    </Field>
  );
}
