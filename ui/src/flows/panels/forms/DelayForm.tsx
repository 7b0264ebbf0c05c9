// The Delay node's form: how long it waits.

import type { FlowNode } from "../../../gen/commands";
import { Field } from "../../../ui/Field";
import { updateNodeConfig } from "../../flow_store";
import { waitMsFrom } from "../panel_texts";
import { CommitNumber } from "./form_parts";

export function DelayForm(props: { node: FlowNode & { config: { kind: "delay" } } }) {
  return (
    <Field label="Wait (ms)" hint="The input is passed through unchanged.">
      <CommitNumber
        label="Wait (ms)"
        min={0}
        value={props.node.config.ms}
        store={(text) => {
          const ms = waitMsFrom(text);
          updateNodeConfig(props.node.id, (c) => {
            if (c.kind === "delay") c.ms = ms;
          });
          return ms;
        }}
      />
    </Field>
  );
}
