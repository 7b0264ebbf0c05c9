import { createResource, Show, type JSX } from "solid-js";
import { commands } from "./gen/commands";
import { isDesktop } from "./bridge/host";

/** The workbench frame. Views arrive with their areas; for now it shows the engine's state. */
export default function App(): JSX.Element {
  const [health] = createResource(async () => {
    if (!isDesktop()) return null;
    const reply = await commands.getEngineHealth();
    return reply.status === "ok" ? reply.data : null;
  });
  return (
    <div class="flex h-full flex-col bg-surface-base text-text-primary">
      <header class="flex items-center gap-3 border-b border-border-subtle px-4 py-2">
        <img src="/logo.svg" alt="" class="h-6 w-6" />
        <span class="font-semibold">Corvanite</span>
        <span class="ml-auto text-sm text-text-secondary" data-testid="engine-status">
          <Show when={isDesktop()} fallback="Preview">
            <Show when={health()} fallback={health.loading ? "Connecting…" : "Engine unavailable"}>
              {(h) => `Engine ${h().status} · v${h().version}`}
            </Show>
          </Show>
        </span>
      </header>
      <main class="flex flex-1 items-center justify-center text-text-secondary">
        <p>Local-First API Client &amp; Protocol Inspector</p>
      </main>
    </div>
  );
}
