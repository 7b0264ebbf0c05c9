// The inspector without a selected node: the flow's name, its problems, the run on
// display, the flow variables and how data passes between nodes.

import { For, Show } from "solid-js";
import { AlertTriangle } from "lucide-solid";
import { Field } from "../../ui/Field";
import { flowState, renameFlow, selectNode, setInspectorTab } from "../flow_store";
import { flowRunState } from "../flow_run_store";
import { lastRunLine } from "./panel_texts";
import { VariablesTable } from "./VariablesTable";
import { Code } from "./forms/form_parts";

export function FlowPanel() {
  return (
    <div class="flex flex-col gap-4" data-testid="flow-panel">
      <Field label="Flow name">
        <input class="field !h-8 w-full text-sm" aria-label="Flow name" value={flowState.current?.name ?? ""} onInput={(e) => renameFlow(e.currentTarget.value)} />
      </Field>
      <Show when={flowState.issues.length > 0}>
        <div class="flex flex-col gap-1 rounded-control border border-[var(--badge-orange-text)] p-2.5 text-xs" data-testid="flow-fix-list">
          <p class="flex items-center gap-1.5 font-semibold text-[var(--badge-orange-text)]">
            <AlertTriangle size={13} />
            Fix before running
          </p>
          <For each={flowState.issues}>
            {(issue) => (
              <button
                class="text-left text-secondary hover:text-primary"
                onClick={() => {
                  if (!issue.node_id) return;
                  selectNode(issue.node_id);
                  setInspectorTab("node");
                }}
              >
                {`• ${issue.message}`}
              </button>
            )}
          </For>
        </div>
      </Show>
      <Show when={flowRunState.runSummary}>
        {(summary) => (
          <div class="flex flex-col gap-1 rounded-control border border-subtle bg-tertiary p-2.5 text-xs" data-testid="flow-last-run-box">
            <p class="font-semibold">Last run</p>
            <p class="text-secondary">{lastRunLine(summary())}</p>
            <Show when={summary().error}>
              <p class="select-text break-words text-error">{summary().error}</p>
            </Show>
          </div>
        )}
      </Show>
      <VariablesTable />
      <details class="rounded-control border border-subtle p-2.5 text-xs text-secondary">
        <summary class="cursor-pointer font-medium text-primary">Passing data between nodes</summary>
        <div class="mt-2 flex flex-col gap-2">
          <p>
            Every node's output is available by its key, e.g. <Code>{"{{node1.body.token}}"}</Code> in a URL, header or body, or <Code>node1.status == 200</Code> in an expression.
          </p>
          <p>
            <Code>$</Code> / <Code>input</Code> = the output of the node wired into this one: <Code>$.status</Code>, <Code>$.body.items</Code>, <Code>$.headers['content-type']</Code>.
          </p>
          <p>
            HTTP outputs: <Code>status</Code>, <Code>headers</Code>, <Code>body</Code> (parsed JSON), <Code>duration_ms</Code>, <Code>ok</Code>, <Code>tests</Code>. Set Variables →{" "}
            <Code>{"{{token}}"}</Code> / <Code>vars.token</Code>. Inside For Each: <Code>item</Code>, <Code>index</Code>.
          </p>
          <p>
            Expressions accept <Code>{"&& || ! === .length"}</Code> and Jinja (<Code>and or not | length</Code>).
          </p>
        </div>
      </details>
    </div>
  );
}
