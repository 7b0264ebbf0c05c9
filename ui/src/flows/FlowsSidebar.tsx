// The flows section of the side panel: its header actions, the filter, one card per
// flow with its last-run dot, schedule glyph and node-count line, and each card's menu.

import { createSignal, For, Show } from "solid-js";
import { Clock, FileUp, MoreHorizontal, Plus } from "lucide-solid";
import type { FlowListItem } from "../gen/commands";
import { confirmAction } from "../bridge/plugins";
import { shellState } from "../workbench/shell_store";
import { MenuButton } from "../ui/MenuButton";
import type { MenuItem } from "../shell/ContextMenu";
import { createFlow, deleteFlow, duplicateFlow, flowState, openFlow } from "./flow_store";
import { exportFlowWithDialog, importFlowWithDialog } from "./flow_dialogs";
import { filterFlows, flowCardLine, flowDotTitle, flowDotTone } from "./flow_texts";

const [flowFilter, setFlowFilter] = createSignal("");

export function FlowsHeaderActions() {
  return (
    <>
      <button class="icon-btn !h-6 !w-6" aria-label="New Visual Flow" title="New Visual Flow" onClick={() => void createFlow()}>
        <Plus size={15} />
      </button>
      <button class="icon-btn !h-6 !w-6" aria-label="Import a flow" title="Import a flow file (.flow.json)" onClick={() => void importFlowWithDialog()}>
        <FileUp size={14} />
      </button>
    </>
  );
}

export function FlowsFilter() {
  return (
    <div class="border-b border-subtle px-3 py-2">
      <input
        class="field !h-8 w-full text-md"
        placeholder="Filter flows"
        aria-label="Filter flows"
        spellcheck={false}
        value={flowFilter()}
        onInput={(e) => setFlowFilter(e.currentTarget.value)}
      />
    </div>
  );
}

async function askDeleteFlow(flow: FlowListItem): Promise<void> {
  if (await confirmAction("Delete flow", `Delete "${flow.name}" and its run history?`, "Delete")) await deleteFlow(flow.id);
}

export function FlowsSidebar() {
  const shown = () => filterFlows(flowState.list, flowFilter());
  const openId = () => (shellState.mainViewMode === "flows" ? flowState.current?.id : undefined);
  return (
    <Show
      when={flowState.list.length > 0}
      fallback={<p class="px-4 py-3 text-md text-secondary" data-testid="flows-empty">{flowState.listLoaded ? "No flows yet. Click + to build one." : "Loading…"}</p>}
    >
      <Show
        when={shown().length > 0}
        fallback={<p class="px-4 py-3 text-md text-secondary" data-testid="flows-empty">{`No flow matches “${flowFilter().trim()}”.`}</p>}
      >
        <ul class="flex flex-col gap-1 p-2" data-testid="flow-list">
          <For each={shown()}>{(flow) => <FlowCard flow={flow} open={openId() === flow.id} />}</For>
        </ul>
      </Show>
    </Show>
  );
}

function FlowCard(props: { flow: FlowListItem; open: boolean }) {
  const items = (): MenuItem[] => [
    { label: "Duplicate", run: () => void duplicateFlow(props.flow.id) },
    { label: "Export as JSON…", run: () => void exportFlowWithDialog(props.flow.id, props.flow.name) },
    { separator: true },
    { label: "Delete", danger: true, run: () => void askDeleteFlow(props.flow) },
  ];
  return (
    <li
      class="group relative flex items-center rounded-control border border-transparent hover:bg-hover"
      classList={{ "flow-card-open": props.open }}
      data-testid="flow-card"
      data-flow-id={props.flow.id}
      aria-current={props.open ? "true" : undefined}
    >
      <button class="flex min-w-0 flex-1 items-start gap-2 py-2 pl-3 pr-9 text-left" onClick={() => void openFlow(props.flow.id)}>
        <span class={`flow-dot flow-dot-${flowDotTone(props.flow)} mt-1.5`} title={flowDotTitle(props.flow)} data-testid="flow-dot" />
        <span class="flex min-w-0 flex-1 flex-col">
          <span class="flex min-w-0 items-center gap-1.5">
            <span class="min-w-0 truncate text-md font-medium">{props.flow.name}</span>
            <Show when={props.flow.schedule_secs !== null}>
              <Clock size={12} class="shrink-0 text-muted" aria-label="Scheduled" role="img" />
            </Show>
          </span>
          <span class="truncate text-sm text-secondary" data-testid="flow-card-line">{flowCardLine(props.flow)}</span>
        </span>
      </button>
      <div class="absolute right-1.5 top-1.5">
        <MenuButton label={`${props.flow.name} actions`} items={items()} class="icon-btn !h-6 !w-6 opacity-60 group-hover:opacity-100">
          <MoreHorizontal size={14} />
        </MenuButton>
      </div>
    </li>
  );
}
