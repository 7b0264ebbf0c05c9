import { For } from "solid-js";
import { ChevronDown, Plus, SlidersVertical } from "lucide-solid";
import { switchEnvironment } from "../workbench/engine_actions";
import { openEnvironmentEditor } from "../environments/environment_actions";
import { activeEnvironment, environmentState } from "../environments/environment_store";
import { shellState } from "../workbench/shell_store";
import { tabsState } from "../workbench/tabs_store";
import { createNewGraphqlTab, createNewGrpcTab, createNewMqttTab, createNewSocketIoTab, createNewTab, createNewWebSocketTab } from "../workbench/tab_actions";
import { MenuButton } from "../ui/MenuButton";
import { Select } from "../ui/Select";
import { TabItem } from "./TabItem";
import { useScrollStrip } from "../ui/scroll_strip";

export function TopBar() {
  const active = () => activeEnvironment();
  let strip: HTMLDivElement | undefined;
  useScrollStrip(() => strip);
  return (
    <div class="flex h-11 shrink-0 items-center gap-2 border-b border-subtle bg-panel px-2">
      <div class="flex shrink-0">
        <button class="btn btn-sm !h-8 rounded-r-none" title="New Request (Ctrl+T)" aria-label="New Request (Ctrl+T)" onClick={() => createNewTab()}>
          <Plus size={15} />
          <span>New</span>
        </button>
        <MenuButton
          label="New request of another type"
          title="New… (HTTP, GraphQL, WebSocket, gRPC, MQTT or Socket.IO request)"
          class="btn btn-sm !h-8 !w-6 rounded-l-none border-l-0 !px-0"
          testId="new-request-menu"
          items={[
            { label: "New HTTP Request", hint: "Ctrl+T", run: () => createNewTab() },
            { label: "New WebSocket Request", run: () => createNewWebSocketTab() },
            { label: "New gRPC Request", run: () => createNewGrpcTab() },
            { label: "New GraphQL Request", run: () => createNewGraphqlTab() },
            { label: "New MQTT Request", run: () => createNewMqttTab() },
            { label: "New Socket.IO Request", run: () => createNewSocketIoTab() },
          ]}
        >
          <ChevronDown size={13} />
        </MenuButton>
      </div>
      <div ref={strip} role="tablist" aria-label="Request tabs" class="scroll-strip flex min-w-0 flex-1 items-center gap-1 overflow-x-auto no-scrollbar">
        <For each={tabsState.tabs}>{(tab) => <TabItem tab={tab} />}</For>
      </div>
      <span
        class="h-2.5 w-2.5 shrink-0 rounded-full"
        title="Environment color"
        style={{ background: active()?.color ?? "var(--text-muted)" }}
      />
      <Select
        label="Top Bar Active Environment Switcher"
        triggerClass="text-primary outline-none focus-visible:ring-2 focus-visible:ring-focus field !h-8 max-w-50 shrink-0 !rounded-lg text-md"
        valueAttribute="env-id"
        choices={environmentState.environmentDetails.map((env) => ({ value: env.id, label: env.name }))}
        value={active()?.id}
        placeholder="No environment"
        onChange={(id) => void switchEnvironment(id)}
      />
      <button
        class="icon-btn !h-8 !w-8 shrink-0"
        classList={{ "bg-tertiary !text-primary": shellState.mainViewMode === "environment" }}
        title="Inspect / Edit Active Environment Variables"
        aria-label="Inspect / Edit Active Environment Variables"
        onClick={() => void openEnvironmentEditor(active()?.id ?? environmentState.selectedEnvIdForEdit)}
      >
        <SlidersVertical size={16} />
      </button>
    </div>
  );
}
