// The right-hand pane: the "Inspector" / "Runs" switch, then the run history, the
// selected node's panel or the flow panel.

import { Match, Show, Switch } from "solid-js";
import { FLOW_KINDS } from "../flow_kinds";
import { flowState, selectedNode, setInspectorTab } from "../flow_store";
import { FlowPanel } from "./FlowPanel";
import { NodePanel } from "./NodePanel";
import { RunsTab } from "./RunsTab";

export function Inspector() {
  const runs = () => flowState.inspectorTab === "runs";
  const heading = () => {
    if (runs()) return "Run history";
    const node = selectedNode();
    return node ? FLOW_KINDS[node.config.kind].title : "Flow";
  };
  const tab = (id: "node" | "runs", label: string, extra?: number) => (
    <button
      role="radio"
      aria-checked={flowState.inspectorTab === id}
      class="rounded-md px-2 py-0.5 text-xs"
      classList={{ "bg-elevated font-semibold shadow-card": flowState.inspectorTab === id, "text-secondary": flowState.inspectorTab !== id }}
      onClick={() => setInspectorTab(id)}
    >
      {label}
      <Show when={extra}>
        <span class="ml-1 text-muted">{extra}</span>
      </Show>
    </button>
  );
  return (
    <aside
      class="flex w-flow-inspector shrink-0 flex-col overflow-hidden rounded-panel border border-subtle bg-panel @max-[50rem]:w-flow-inspector-narrow"
      aria-label="Inspector"
      data-testid="flow-inspector"
    >
      <div class="flex h-10 shrink-0 items-center justify-between gap-2 border-b border-subtle px-3">
        <h3 class="truncate text-sm font-semibold" data-testid="flow-inspector-heading">
          {heading()}
        </h3>
        <div class="flex rounded-control bg-tertiary p-0.5" role="radiogroup" aria-label="Inspector view">
          {tab("node", "Inspector")}
          {tab("runs", "Runs", flowState.history.length || undefined)}
        </div>
      </div>
      <div class="min-h-0 flex-1 overflow-y-auto p-3">
        <Switch fallback={<FlowPanel />}>
          <Match when={runs()}>
            <RunsTab />
          </Match>
          <Match when={selectedNode()}>{(node) => <NodePanel node={node()} />}</Match>
        </Switch>
      </div>
    </aside>
  );
}
