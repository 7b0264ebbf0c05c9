// The Mock Servers section's sidebar: one row per server with its status dot, port, route
// and call counts and its menu, or an introduction when there is none.

import { For, Show } from "solid-js";
import { MoreHorizontal, Plus, Server } from "lucide-solid";
import { confirmAction } from "../bridge/plugins";
import type { MockServerStatus } from "../gen/commands";
import { countPhrase } from "../lib/count_phrase";
import type { MenuItem } from "../shell/ContextMenu";
import { copyWithToast } from "../ui/copy_with_toast";
import { StatusDot } from "../ui/LocalServerCard";
import { MenuButton } from "../ui/MenuButton";
import { shellState } from "../workbench/shell_store";
import { deleteMockServer, mockState, prefetchRoutes, selectMockServer, startMockServerCreation, toggleMockServer } from "./mock_store";

/** The section header's button. */
export function NewMockServerButton() {
  return (
    <button class="icon-btn !h-6 !w-6" aria-label="New mock server" title="New mock server" onClick={startMockServerCreation}>
      <Plus size={14} />
    </button>
  );
}

function mockServerMenu(server: MockServerStatus): MenuItem[] {
  const c = server.config;
  return [
    { label: server.running ? "Stop" : "Start", run: () => void toggleMockServer(c.id) },
    { label: "Copy URL", run: () => void copyWithToast(server.base_url, "mock server URL") },
    { separator: true },
    {
      label: "Delete mock server",
      danger: true,
      run: async () => {
        const text = `Delete "${c.name}" and its ${countPhrase(server.route_count, "route")}? ${server.base_url} stops answering.`;
        if (await confirmAction("Delete mock server", text, "Delete")) await deleteMockServer(c.id);
      },
    },
  ];
}

function MockServerRow(props: { server: MockServerStatus }) {
  const id = () => props.server.config.id;
  const active = () => mockState.selectedId === id() && !mockState.creating && shellState.mainViewMode === "mock_chaos";
  const line = () => {
    const s = props.server;
    const base = `:${s.config.port} · ${countPhrase(s.route_count, "route")}`;
    return s.stats.requests > 0 ? `${base} · ${countPhrase(s.stats.requests, "call")}` : base;
  };
  const open = () => selectMockServer(id());
  return (
    <div
      role="button"
      tabindex="0"
      class="group flex cursor-pointer flex-col gap-0.5 rounded-control px-2 py-1.5 hover:bg-hover"
      classList={{ "bg-tertiary": active() }}
      data-testid="mock-server-row"
      data-active={active() ? "" : undefined}
      onClick={open}
      onPointerEnter={() => prefetchRoutes(id())}
      onFocus={() => prefetchRoutes(id())}
      onKeyDown={(e) => {
        if (e.target !== e.currentTarget || (e.key !== "Enter" && e.key !== " ")) return;
        e.preventDefault();
        open();
      }}
    >
      <div class="flex min-w-0 items-center gap-1.5">
        <Server size={13} class="shrink-0 text-secondary" />
        <span class="min-w-0 flex-1 truncate font-medium" data-testid="mock-server-row-name">
          {props.server.config.name}
        </span>
        <StatusDot
          running={props.server.running}
          error={!!props.server.error}
          title={props.server.running ? "Running" : (props.server.error ?? "Stopped")}
          testId="mock-server-dot"
        />
        <span onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.stopPropagation()}>
          <MenuButton label="Mock server actions" items={mockServerMenu(props.server)} class="icon-btn !h-6 !w-6 opacity-60 group-hover:opacity-100">
            <MoreHorizontal size={14} />
          </MenuButton>
        </span>
      </div>
      <span class="truncate pl-5 text-xs text-secondary" data-testid="mock-server-row-line">
        {line()}
      </span>
    </div>
  );
}

export function MockSidebar() {
  return (
    <Show
      when={mockState.servers.length}
      fallback={
        <div class="flex flex-col gap-3 p-4 text-sm text-secondary" data-testid="mock-sidebar-intro">
          <p>
            A mock server is a fake API on your machine. Give it routes such as <code class="font-mono">GET /users/:id</code> and point your app or a request at its URL.
          </p>
          <button class="btn btn-primary self-start" onClick={startMockServerCreation}>
            Create a mock server
          </button>
        </div>
      }
    >
      <div class="flex flex-col gap-0.5 p-2" data-testid="mock-server-list">
        <For each={mockState.servers}>{(server) => <MockServerRow server={server} />}</For>
        <button class="mt-1 flex w-full items-center justify-center gap-1 rounded-control border border-dashed border-button py-1.5 text-sm text-secondary hover:bg-hover" onClick={startMockServerCreation}>
          <Plus size={13} /> New mock server
        </button>
      </div>
    </Show>
  );
}
