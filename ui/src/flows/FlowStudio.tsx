// The flow studio view (main view mode "flows"): the empty state until a flow is open.

import { Show } from "solid-js";
import { Workflow } from "lucide-solid";
import { createFlow, flowState } from "./flow_store";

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
          <div class="min-h-0 flex-1" data-testid="flow-studio-body" />
        </div>
      )}
    </Show>
  );
}
