// The right-hand pane while a subscription is selected or running: its status, the
// messages received and how the session ended.

import { For, Show } from "solid-js";
import type { RequestTabState } from "../gen/commands";
import { Pill } from "../ui/Pill";
import { subscriptionSession } from "./graphql_live";

export const LOG_LABEL = "GraphQL subscription";
export const NAME_LABEL = "Subscription";
export const IDLE_HINT = "Click Subscribe to run this subscription over WebSocket.";
export const RECONNECT_LABEL = "Subscribe again";

const STATUS_TEXT = { connecting: "Connecting…", connected: "Connected", closing: "Closing…", closed: "Closed" } as const;

export function SubscriptionLog(props: { tab: RequestTabState; onReconnect: () => void }) {
  const session = () => subscriptionSession(props.tab.id);
  return (
    <section class="flex h-full min-h-0 flex-col" aria-label={LOG_LABEL} data-testid="gql-live-log">
      <div class="flex shrink-0 items-center gap-2 border-b border-subtle px-4 py-2 text-sm">
        <span class="font-semibold">{LOG_LABEL}</span>
        <Show when={session()}>
          {(s) => (
            <Pill colour={s().status() === "connected" ? "lime" : s().status() === "closed" ? "neutral" : "yellow"} testId="gql-live-status">
              {STATUS_TEXT[s().status()]}
            </Pill>
          )}
        </Show>
        <span class="flex-1" />
        <Show when={session()?.status() === "closed"}>
          <button class="btn btn-sm" onClick={() => props.onReconnect()}>
            {RECONNECT_LABEL}
          </button>
        </Show>
      </div>
      <Show when={session()} fallback={<p class="px-4 py-3 text-sm text-secondary">{IDLE_HINT}</p>}>
        {(s) => (
          <div class="min-h-0 flex-1 overflow-auto px-4 py-2 font-mono text-xs">
            <For each={s().entries().filter((e) => !e.control)}>
              {(e) => (
                <div class="flex gap-2 border-b border-subtle py-1" data-testid="gql-live-entry" data-kind={e.kind}>
                  <span class="w-16 shrink-0 text-muted">{e.direction === "sent" ? "↑ sent" : e.direction === "received" ? "↓ recv" : "· info"}</span>
                  <span class="w-20 shrink-0">{e.kind}</span>
                  <Show when={e.name}>
                    <span class="shrink-0 text-secondary" title={NAME_LABEL}>{e.name}</span>
                  </Show>
                  <span class="min-w-0 flex-1 truncate">{e.data || e.note || ""}</span>
                </div>
              )}
            </For>
            <Show when={s().closeInfo()}>
              {(c) => (
                <p class="py-2" classList={{ "text-error": c().kind === "failed" }} data-testid="gql-live-closed">
                  {c().kind === "failed" ? "Failed" : c().kind === "server_closed" ? "Completed by the server" : "Closed"}
                  {c().message ? ` · ${c().message}` : ""}
                </p>
              )}
            </Show>
          </div>
        )}
      </Show>
    </section>
  );
}
