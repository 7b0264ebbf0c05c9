import { For, Show } from "solid-js";
import { Moon, Sun } from "lucide-solid";
import { switchEnvironment, toggleLocalServerStatus, type LocalServerKind } from "../workbench/engine_actions";
import type { EngineHealthReport } from "../gen/commands";
import { engineState, type EngineReach } from "../workbench/engine_store";
import { Pill } from "../ui/Pill";
import { Select } from "../ui/Select";
import { theme, toggleTheme } from "./theme";
import { dependencyMessage } from "./dependency_message";
import { Spinner } from "../ui/Spinner";

const SERVERS: { kind: LocalServerKind; key: "proxy_server" | "mock_server" | "webhook_server"; label: string; tip: string }[] = [
  { kind: "proxy", key: "proxy_server", label: "Proxy", tip: "Click to toggle Capture Proxy Server" },
  { kind: "mock", key: "mock_server", label: "Mock", tip: "Click to toggle Mock & Chaos Server" },
  { kind: "webhook", key: "webhook_server", label: "Webhook", tip: "Click to toggle Webhook Receiver" },
];

const REACH_TEXT: Record<Exclude<EngineReach, "connected">, string> = {
  waiting: "Engine: Connecting…",
  unreachable: "Engine: Not connected",
};

export function StatusBar() {
  return (
    <footer
      aria-label="Workbench Status Bar"
      class="flex h-8 shrink-0 items-center gap-3 overflow-hidden whitespace-nowrap border-t border-subtle bg-panel px-3 text-sm text-secondary"
    >
      {/* A report from an engine that is no longer reached would tell what is not so. */}
      <Show
        when={engineState.reach === "connected" && engineState.engineHealth}
        fallback={
          <Pill colour={engineState.reach === "unreachable" ? "rose" : "neutral"} testId="engine-status">
            {REACH_TEXT[engineState.reach === "connected" ? "waiting" : engineState.reach]}
          </Pill>
        }
      >
        {(health) => <EngineParts health={health()} />}
      </Show>
      <div class="flex min-w-0 flex-1 items-center justify-center gap-2">
        <Show when={dependencyMessage()}>
          {(message) => (
            <>
              <Spinner size={12} />
              <span class="truncate">{message()}</span>
            </>
          )}
        </Show>
      </div>
      <Show when={engineState.reach === "connected" && engineState.engineHealth}>{(health) => <ServerPills health={health()} />}</Show>
      <span class="h-4 w-px bg-strong" />
      <button
        class="flex items-center gap-1.5 rounded-md px-1.5 py-0.5 hover:bg-hover hover:text-primary"
        title="Toggle Light / Dark Mode (Ctrl+Shift+T)"
        onClick={toggleTheme}
        data-testid="status-theme"
      >
        <Show when={theme() === "light"} fallback={<Moon size={13} />}>
          <Sun size={13} />
        </Show>
        <span>{theme() === "light" ? "Light" : theme() === "dark" ? "Dark" : "High contrast"}</span>
      </button>
    </footer>
  );
}

/** What the engine reports: its runtime and the active environment, with the switcher. */
function EngineParts(props: { health: EngineHealthReport }) {
  const activeId = () => props.health.active_environment?.id ?? "";
  const activeColour = () => props.health.environments.find((e) => e.id === activeId())?.color ?? "var(--text-muted)";
  return (
    <>
      <Pill colour="lime" testId="engine-status">Engine: {props.health.status}</Pill>
      {/* The first to give way in a narrow window: it shortens to an ellipsis. */}
      <span class="hidden min-w-0 shrink-[4] truncate text-muted md:block" title={props.health.engine_runtime}>
        {props.health.engine_runtime}
      </span>
      <span class="text-muted">·</span>
      <span>Environment:</span>
      <span class="h-2 w-2 rounded-full" style={{ background: activeColour() }} />
      <Select
        label="Active Environment Switcher"
        triggerClass="text-primary outline-none focus-visible:ring-2 focus-visible:ring-focus h-6 min-w-0 max-w-60 rounded-md border border-button bg-base px-1.5 text-sm"
        valueAttribute="env-id"
        choices={props.health.environments.map((env) => ({ value: env.id, label: `${env.name} (${env.variable_count} vars)` }))}
        value={props.health.active_environment?.id}
        placeholder="No environment"
        onChange={(id) => void switchEnvironment(id)}
      />
    </>
  );
}

function ServerPills(props: { health: EngineHealthReport }) {
  return (
    <For each={SERVERS}>
      {(server) => (
        <button title={server.tip} onClick={() => void toggleLocalServerStatus(server.kind)} data-testid={`server-${server.kind}`}>
          <Pill colour={props.health[server.key].running ? "lime" : "neutral"}>
            {server.label} :{props.health[server.key].port}
          </Pill>
        </button>
      )}
    </For>
  );
}
