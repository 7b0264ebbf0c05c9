// The flow studio view (main view mode "flows"): the empty state until a flow is open,
// then the header over the node palette, the canvas and the inspector.

import { Show } from "solid-js";
import { Workflow } from "lucide-solid";
import { createFlow, flowState } from "./flow_store";
import { FlowCanvas } from "./canvas/FlowCanvas";
import { FlowHeader } from "./panels/FlowHeader";
import { Inspector } from "./panels/Inspector";
import { NodePalette } from "./panels/NodePalette";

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
      <div class="flex h-full flex-col" data-testid="flow-studio">
        <FlowHeader />
        {/* The palette is 150 px and the inspector 300 px wherever that leaves the canvas
            300 px (800 px of view); narrower (the smallest window beside the side panel) the
            palette keeps its glyphs only and the inspector narrows, so the canvas keeps room. */}
        <div class="@container flex min-h-0 flex-1 gap-3 p-3" data-testid="flow-studio-body">
          <NodePalette />
          <div class="min-w-0 flex-1">
            <FlowCanvas />
          </div>
          <Inspector />
        </div>
      </div>
    </Show>
  );
}
