// Sends the shown request again to another URL (the user's handler) and shows the answer.

import { createEffect, createSignal, on, Show } from "solid-js";
import { X } from "lucide-solid";
import type { WebhookReplayResult } from "../gen/commands";
import { formatBytes } from "../lib/format";
import { statusColour } from "../workbench/pills";
import { Pill } from "../ui/Pill";
import { storedReplayTarget, storeReplayTarget } from "./replay_target";
import { replayHit } from "./webhook_store";

type ReplayOutcome = { ok: true; value: WebhookReplayResult } | { ok: false; message: string };

export function ReplayBar(props: { hitId: string; onClose: () => void }) {
  const [target, setTarget] = createSignal(storedReplayTarget());
  const [appendPath, setAppendPath] = createSignal(true);
  const [sending, setSending] = createSignal(false);
  const [result, setResult] = createSignal<ReplayOutcome | null>(null);
  createEffect(on(() => props.hitId, () => setResult(null), { defer: true }));
  const send = async () => {
    const url = target().trim();
    if (!url || sending()) return;
    storeReplayTarget(url);
    setSending(true);
    const outcome = await replayHit(props.hitId, url, appendPath());
    setSending(false);
    setResult(outcome);
  };
  return (
    <div class="flex shrink-0 flex-col gap-2 border-b border-subtle bg-panel px-4 py-2" data-testid="replay-bar">
      <form
        class="flex flex-wrap items-center gap-2"
        onSubmit={(e) => {
          e.preventDefault();
          void send();
        }}
      >
        <input
          class="field !h-7 min-w-60 flex-1 font-mono text-xs"
          aria-label="Replay target URL"
          placeholder="http://localhost:3000/api/webhooks/stripe"
          spellcheck={false}
          value={target()}
          onInput={(e) => setTarget(e.currentTarget.value)}
        />
        <label class="flex items-center gap-1.5 text-xs" title="Add the captured sub-path and query string to the target URL">
          <input type="checkbox" checked={appendPath()} onChange={(e) => setAppendPath(e.currentTarget.checked)} />+ path & query
        </label>
        <button type="submit" class="btn btn-sm btn-primary" disabled={sending() || !target().trim()}>
          {sending() ? "Sending…" : "Send"}
        </button>
        <button type="button" class="icon-btn !h-7 !w-7" title="Close" aria-label="Close" onClick={props.onClose}>
          <X size={14} />
        </button>
      </form>
      <Show when={result()}>
        {(r) => (
          <Show
            when={r().ok ? (r() as { value: WebhookReplayResult }).value : null}
            fallback={
              <p class="select-text text-xs text-error" data-testid="replay-error">
                {(r() as { message: string }).message}
              </p>
            }
          >
            {(v) => (
              <div class="flex flex-col gap-1 text-xs" data-testid="replay-result">
                <div class="flex min-w-0 items-center gap-2">
                  <Pill colour={statusColour(v().status_code)} testId="replay-status">
                    {v().status_code} {v().status_text}
                  </Pill>
                  <span class="tabular-nums">{v().duration_ms} ms</span>
                  <span>{formatBytes(v().body_size)}</span>
                  <span class="min-w-0 flex-1 truncate font-mono text-muted">{v().target_url}</span>
                </div>
                <Show when={v().response_preview}>
                  <pre class="max-h-24 select-text overflow-auto whitespace-pre-wrap break-all rounded-lg bg-base p-2 font-mono">{v().response_preview}</pre>
                </Show>
              </div>
            )}
          </Show>
        )}
      </Show>
    </div>
  );
}
