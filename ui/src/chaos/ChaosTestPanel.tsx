// Step 4: twenty requests at once to a running mock server, each shown as a square in the
// colour of what chaos did to it.

import { createEffect, createSignal, For, Match, Show, Switch } from "solid-js";
import { formatShortMillis } from "../lib/format";
import { loadRoutes, mockState, selectMockServer, startMockServerCreation } from "../mock/mock_store";
import { Pill } from "../ui/Pill";
import { CATEGORY_COLOURS, CATEGORY_LABELS, hitCategory, hitLegend } from "./chaos_rules";
import { chaosPolicy, probe, runProbe } from "./chaos_store";
import { probeSuggestions } from "./probe_paths";

function ProbeResult() {
  return (
    <Show when={probe.result}>
      {(result) => {
        const legend = () => hitLegend(result().hits);
        const average = () => {
          const hits = result().hits;
          return hits.length ? hits.reduce((sum, h) => sum + h.duration_ms, 0) / hits.length : 0;
        };
        return (
          <div class="flex flex-col gap-2" data-testid="probe-result">
            <div class="flex flex-wrap gap-1">
              <For each={result().hits}>
                {(hit) => {
                  const category = hitCategory(hit);
                  const title = [`${hit.status ?? "no response"} · ${hit.duration_ms} ms`, hit.chaos, hit.error].filter(Boolean).join(" · ");
                  return (
                    <span
                      class="flex h-7 w-7 items-center justify-center rounded-md font-mono text-[10px] font-semibold text-white"
                      style={{ background: CATEGORY_COLOURS[category] }}
                      title={title}
                      data-testid="probe-hit"
                      data-category={category}
                    >
                      {hit.status === null ? "✕" : String(hit.status)}
                    </span>
                  );
                }}
              </For>
            </div>
            <div class="flex flex-wrap items-center gap-3 text-xs text-secondary" data-testid="probe-legend">
              <For each={legend()}>
                {(item) => (
                  <span class="flex items-center gap-1">
                    <span class="h-2 w-2 rounded-full" style={{ background: CATEGORY_COLOURS[item.category] }} />
                    {`${item.count} ${CATEGORY_LABELS[item.category]}`}
                  </span>
                )}
              </For>
              <span>{`· average ${formatShortMillis(Math.round(average()))}`}</span>
              <span class="select-text font-mono text-muted">{result().url}</span>
            </div>
          </div>
        );
      }}
    </Show>
  );
}

export function ChaosTestPanel() {
  const [chosen, setChosen] = createSignal<string | null>(null);
  const [typed, setTyped] = createSignal("");
  const running = () => mockState.servers.filter((s) => s.running);
  const shown = () => running().find((s) => s.config.id === chosen()) ?? running()[0];
  const suggestions = () => {
    const server = shown();
    return server ? probeSuggestions(mockState.routes[server.config.id]) : [];
  };
  const path = () => typed() || suggestions()[0] || "/";
  createEffect(() => {
    const server = shown();
    if (server && !mockState.routes[server.config.id]) void loadRoutes(server.config.id);
  });
  return (
    <div class="flex flex-col gap-3 text-sm" data-testid="chaos-test">
      <Switch>
        <Match when={!mockState.servers.length}>
          <p class="text-secondary">The quickest way to see chaos is on a mock server: create one, then send it test requests from here.</p>
          <div>
            <button type="button" class="btn" onClick={() => startMockServerCreation()}>
              Create a mock server
            </button>
          </div>
        </Match>
        <Match when={!running().length}>
          <p class="text-secondary">Start a mock server to send it test requests from here.</p>
          <div>
            <button type="button" class="btn" onClick={() => selectMockServer(mockState.servers[0].config.id)}>
              {`Open ${mockState.servers[0].config.name}`}
            </button>
          </div>
        </Match>
        <Match when={shown()}>
          {(server) => (
            <>
              <p class="text-secondary">Send 20 requests at once to a mock server and watch what comes back.</p>
              <div class="flex flex-wrap items-end gap-2">
                <label class="flex flex-col gap-1">
                  <span class="text-xs font-medium">Mock server</span>
                  <select
                    class="field !w-48"
                    value={server().config.id}
                    onChange={(e) => {
                      setChosen(e.currentTarget.value);
                      setTyped("");
                    }}
                    data-testid="probe-server"
                  >
                    <For each={running()}>{(s) => <option value={s.config.id}>{s.config.name}</option>}</For>
                  </select>
                </label>
                <span class="pb-1.5">
                  <Pill colour="lime" class="font-mono">
                    GET
                  </Pill>
                </span>
                <label class="flex min-w-40 flex-1 flex-col gap-1">
                  <span class="text-xs font-medium">Path</span>
                  <input
                    class="field font-mono"
                    list="chaos-probe-paths"
                    value={path()}
                    onInput={(e) => setTyped(e.currentTarget.value)}
                    data-testid="probe-path"
                  />
                  <datalist id="chaos-probe-paths">
                    <For each={suggestions()}>{(s) => <option value={s} />}</For>
                  </datalist>
                </label>
                <button
                  type="button"
                  class="btn btn-primary"
                  disabled={probe.running}
                  onClick={() => void runProbe(server().config.id, path())}
                  data-testid="probe-send"
                >
                  {probe.running ? "Sending…" : "Send 20 test requests"}
                </button>
              </div>
              <Show when={!chaosPolicy().enabled}>
                <p class="text-xs text-secondary">Chaos is off, so they will all come back normal. Press Start chaos first.</p>
              </Show>
              <Show when={chaosPolicy().enabled && !chaosPolicy().targets.mock}>
                <p class="text-xs text-secondary">“My mock servers” is not selected in step 1, so they will come back normal.</p>
              </Show>
            </>
          )}
        </Match>
      </Switch>
      <Show when={probe.error}>
        <p class="select-text text-error" data-testid="probe-error">
          {probe.error}
        </p>
      </Show>
      <ProbeResult />
      <p class="text-xs text-muted">
        Your own app works too: point it at a mock server URL, or select “Requests sent from Corvanite” and send from any request tab. The response then shows what chaos
        changed.
      </p>
    </div>
  );
}
