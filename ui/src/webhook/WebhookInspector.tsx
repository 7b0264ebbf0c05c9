// The Webhooks view: the selected inbox's URL and count, the captured requests, and the
// detail of one of them with its replay bar and the inbox's auto-response editor.

import { createEffect, on, onCleanup, onMount, Show } from "solid-js";
import { Copy, Inbox, Trash2, Webhook } from "lucide-solid";
import { confirmAction } from "../bridge/plugins";
import { copyWithToast } from "../ui/copy_with_toast";
import { HitDetailPanel } from "./HitDetail";
import { HitList } from "./HitList";
import {
  clearInboxHits,
  openWebhookInboxDialog,
  reloadSelectedHits,
  resetSeen,
  selectedHits,
  selectedInbox,
  startWebhookReceiver,
  webhookState,
} from "./webhook_store";
import { countPhrase, inboxUrl } from "./webhook_texts";

export default function WebhookInspector() {
  onMount(() => {
    resetSeen();
    void reloadSelectedHits();
    const visible = () => document.visibilityState === "visible" && resetSeen();
    document.addEventListener("visibilitychange", visible);
    onCleanup(() => document.removeEventListener("visibilitychange", visible));
  });
  createEffect(on(() => selectedInbox()?.hit_count, () => resetSeen(), { defer: true }));
  return (
    <Show
      when={selectedInbox()}
      fallback={
        <div class="flex h-full flex-col items-center justify-center gap-3 p-6 text-center" data-testid="webhook-no-inbox">
          <div class="flex h-12 w-12 items-center justify-center rounded-2xl bg-tertiary text-muted">
            <Webhook size={22} />
          </div>
          <p class="text-md text-secondary">Create an inbox to get a URL that captures webhooks.</p>
          <button class="btn btn-primary" onClick={() => openWebhookInboxDialog()}>
            New inbox
          </button>
        </div>
      }
    >
      {(inbox) => {
        const url = () => inboxUrl(webhookState.status.base_url, inbox().id);
        const count = () => inbox().hit_count ?? 0;
        return (
          <div class="flex h-full min-h-0 flex-col" data-testid="webhook-inspector">
            <header class="flex shrink-0 items-center gap-3 border-b border-subtle px-4 py-3">
              <div class="flex h-9 w-9 items-center justify-center rounded-xl bg-tertiary text-secondary">
                <Inbox size={18} />
              </div>
              <div class="min-w-0 flex-1">
                <h1 class="truncate text-lg font-semibold" data-testid="webhook-inbox-name">
                  {inbox().name}
                </h1>
                <p class="truncate text-sm text-secondary">
                  <span class="select-text font-mono" data-testid="webhook-inbox-url">
                    {url()}
                  </span>
                  <span data-testid="webhook-inbox-count"> · {countPhrase(count(), "request")}</span>
                </p>
              </div>
              <button class="btn btn-sm" onClick={() => copyWithToast(url(), "webhook URL")}>
                <Copy size={12} />
                Copy URL
              </button>
              <button
                class="btn btn-sm"
                title="Delete every captured request of this inbox"
                disabled={count() === 0}
                onClick={async () => {
                  const yes = await confirmAction(
                    "Clear requests",
                    `Delete the ${count().toLocaleString()} captured requests of "${inbox().name}"? The inbox and its URL stay.`,
                    "Clear",
                  );
                  if (yes) await clearInboxHits(inbox().id);
                }}
              >
                <Trash2 size={12} />
                Clear
              </button>
            </header>
            <Show when={!webhookState.status.running}>
              <div class="flex shrink-0 items-center gap-2 border-b border-subtle bg-panel px-4 py-2 text-sm" data-testid="receiver-off-banner">
                <span class="h-2 w-2 rounded-full" classList={{ "bg-error": !!webhookState.status.error, "bg-muted": !webhookState.status.error }} />
                <span class="min-w-0 flex-1 select-text truncate">
                  {webhookState.status.error ?? "The receiver is off, so requests to this URL are refused."}
                </span>
                <button class="text-accent hover:underline" onClick={() => void startWebhookReceiver()}>
                  Start receiver
                </button>
              </div>
            </Show>
            {/* In a small window the list gives up 42 px so that the detail's tabs fit. */}
            <div class="@container flex min-h-0 flex-1">
              <HitList hits={selectedHits()} />
              <div class="flex min-h-0 min-w-0 flex-1 flex-col border-l border-subtle">
                <HitDetailPanel inbox={inbox()} url={url()} />
              </div>
            </div>
          </div>
        );
      }}
    </Show>
  );
}
