// The flow studio view (main view mode "flows"): the empty state until a flow is open,
// then the node palette beside the canvas.

import { For, Show } from "solid-js";
import { Workflow } from "lucide-solid";
import { addNode, createFlow, flowState } from "./flow_store";
import { FLOW_NODE_DRAG_TYPE, FLOW_PALETTE } from "./flow_kinds";
import { canvasCentre, FlowCanvas } from "./canvas/FlowCanvas";

function NodePalette() {
  return (
    <nav class="flex w-[150px] shrink-0 flex-col gap-1" aria-label="Nodes">
      <span class="px-1 text-xs font-semibold uppercase tracking-wider text-secondary">Nodes</span>
      <For each={FLOW_PALETTE}>
        {(entry) => (
          <button
            class="btn btn-sm !justify-start"
            draggable="true"
            title={`${entry.hint}. Drag onto the canvas or click to add.`}
            data-testid="flow-palette-item"
            onDragStart={(e) => {
              e.dataTransfer?.setData(FLOW_NODE_DRAG_TYPE, entry.kind);
              if (e.dataTransfer) e.dataTransfer.effectAllowed = "copy";
            }}
            onClick={() => {
              const c = canvasCentre();
              addNode(entry.kind, c.x - 112, c.y - 40);
            }}
          >
            {entry.title}
          </button>
        )}
      </For>
      <p class="mt-2 px-1 text-xs text-muted">Drag a node onto the canvas, then drag from its right-side dot onto another node.</p>
    </nav>
  );
}

function FlowStudioEmpty() {
  const count = () => flowState.list.length;
  return (
    <div class="flex h-full items-center justify-center p-6" data-testid="flow-studio-empty">
      <div class="flex max-w-md flex-col items-center gap-3 rounded-card border border-subtle bg-panel p-8 text-center shadow-card">
        <Workflow size={28} class="text-accent" />
        <h2 class="text-lg font-semibold">Visual Flow Builder</h2>
        <p class="text-md text-secondary">
          Chain requests on a canvas: Login → check the status → wait → fetch the profile with the token from the first response. Run it
          and inspect the exact output of every node.
        </p>
        <button class="btn btn-primary" onClick={() => void createFlow()}>
          New Visual Flow
        </button>
        <Show when={count() > 0}>
          <p class="text-sm text-muted">{`…or pick one of your ${count()} flows in the sidebar.`}</p>
        </Show>
      </div>
    </div>
  );
}

export default function FlowStudio() {
  return (
    <Show when={flowState.current} fallback={<FlowStudioEmpty />}>
      {(flow) => (
        <div class="flex h-full flex-col" data-testid="flow-studio">
          <header class="flex h-10 shrink-0 items-center gap-2 border-b border-subtle px-4">
            <Workflow size={16} class="text-accent" />
            <h2 class="min-w-0 truncate text-md font-semibold" data-testid="flow-studio-title">{`Visual Flow Builder · ${flow().name}`}</h2>
          </header>
          <div class="flex min-h-0 flex-1 gap-3 p-3" data-testid="flow-studio-body">
            <NodePalette />
            <div class="min-w-0 flex-1">
              <FlowCanvas />
            </div>
          </div>
        </div>
      )}
    </Show>
  );
}
