// A mock server's page: its name, status and start/stop button, the URL to copy with the
// call counts, the last start error, and the tabs.

import { createSignal, For, Match, Show, Switch } from "solid-js";
import { Copy, Server } from "lucide-solid";
import type { MockServerStatus } from "../gen/commands";
import { countPhrase } from "../lib/count_phrase";
import { serverCalls } from "./server_calls";
import { copyWithToast } from "../ui/copy_with_toast";
import { EmptyNote } from "../ui/EmptyNote";
import { Pill } from "../ui/Pill";
import { setActiveSection } from "../workbench/shell_actions";
import { MockSettingsTab } from "./MockSettingsTab";
import { mockState, setMockTab, toggleMockServer, type MockTab } from "./mock_store";
import { RoutesTab } from "./route_editor/RoutesTab";
import { CallLogTab } from "./calllog/CallLogTab";
import { filterCallLog } from "./calllog/log_format";
import { SharedStateTab } from "./state/SharedStateTab";

function StatusPill(props: { server: MockServerStatus }) {
  return (
    <Switch>
      <Match when={props.server.running}>
        <Pill colour="lime" testId="mock-status-pill">
          <span class="pulse mr-1 inline-block h-1.5 w-1.5 rounded-full bg-current" />
          Running
        </Pill>
      </Match>
      <Match when={props.server.error}>
        <Pill colour="rose" testId="mock-status-pill">
          Not running
        </Pill>
      </Match>
      <Match when={true}>
        <Pill colour="neutral" testId="mock-status-pill">
          Stopped
        </Pill>
      </Match>
    </Switch>
  );
}

function chaosOnMocks(): boolean {
  const policy = mockState.policy;
  return !!policy && policy.enabled && policy.targets.mock;
}

export function MockServerPage(props: { server: MockServerStatus }) {
  const [toggling, setToggling] = createSignal(false);
  const server = () => props.server;
  const id = () => server().config.id;
  const toggle = async () => {
    setToggling(true);
    try {
      await toggleMockServer(id());
    } finally {
      setToggling(false);
    }
  };
  const logged = () => mockState.log.filter((e) => e.server_id === id());
  const calls = () => {
    const counted = serverCalls(server().stats, logged());
    const base = `Use this as the base URL of your app or requests · ${countPhrase(counted.calls, "call")}`;
    return counted.unmatched > 0 ? `${base} · ${counted.unmatched.toLocaleString()} without a route` : base;
  };
  const tabs = (): { id: MockTab; label: string }[] => [
    { id: "routes", label: `Routes (${(mockState.routes[id()]?.length ?? server().route_count).toLocaleString()})` },
    { id: "log", label: `Call log (${filterCallLog(mockState.log, id(), mockState.logText).length.toLocaleString()})` },
    { id: "state", label: `Shared state (${mockState.sharedStateKeys.toLocaleString()})` },
    { id: "settings", label: "Settings" },
  ];
  return (
    <div class="flex h-full min-h-0 flex-col" data-testid="mock-server-page">
      <header class="flex shrink-0 flex-col gap-1 border-b border-subtle px-4 pt-3">
        <div class="flex items-center gap-3">
          <div class="flex h-9 w-9 shrink-0 items-center justify-center rounded-xl bg-tertiary text-secondary">
            <Server size={18} />
          </div>
          <h1 class="min-w-0 truncate text-lg font-semibold" data-testid="mock-server-name">
            {server().config.name}
          </h1>
          <StatusPill server={server()} />
          <Show when={chaosOnMocks()}>
            <button
              type="button"
              class="pill pill-rose"
              title="Chaos Lab is breaking some requests to mock servers. Click to open it."
              onClick={() => setActiveSection("chaos")}
            >
              Chaos on
            </button>
          </Show>
          <span class="flex-1" />
          <button
            type="button"
            class={server().running ? "btn" : "btn btn-primary"}
            disabled={toggling()}
            onClick={toggle}
            data-testid="mock-server-toggle"
          >
            {server().running ? "Stop" : "Start"}
          </button>
        </div>
        <div class="flex min-w-0 items-center gap-2 text-sm">
          <button
            type="button"
            class="flex shrink-0 items-center gap-1 font-mono text-accent hover:underline"
            title="Copy the mock server URL"
            onClick={() => copyWithToast(server().base_url, "mock server URL")}
            data-testid="mock-server-url"
          >
            {server().base_url}
            <Copy size={12} />
          </button>
          <span class="min-w-0 truncate text-muted" data-testid="mock-server-calls">
            {calls()}
          </span>
        </div>
        <Show when={server().error}>
          <p class="select-text text-sm text-error" data-testid="mock-server-error">
            {server().error}
          </p>
        </Show>
        <div class="mt-1 flex gap-1" role="tablist" aria-label="Mock server">
          <For each={tabs()}>
            {(tab) => (
              <button
                type="button"
                role="tab"
                aria-selected={mockState.tab === tab.id}
                class="sub-tab"
                data-active={mockState.tab === tab.id ? "" : undefined}
                onClick={() => setMockTab(tab.id)}
                data-testid={`mock-tab-${tab.id}`}
              >
                {tab.label}
              </button>
            )}
          </For>
        </div>
      </header>
      <div class="min-h-0 flex-1 overflow-auto">
        <Switch>
          <Match when={mockState.tab === "routes"}>
            <RoutesTab server={server()} />
          </Match>
          <Match when={mockState.tab === "settings"}>
            <MockSettingsTab server={server()} />
          </Match>
          <Match when={mockState.tab === "log"}>
            <CallLogTab server={server()} />
          </Match>
          <Match when={mockState.tab === "state"}>
            <SharedStateTab />
          </Match>
          <Match when={true}>
            <EmptyNote>This tab arrives with its own view.</EmptyNote>
          </Match>
        </Switch>
      </div>
    </div>
  );
}
