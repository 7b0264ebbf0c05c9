// The inbox's auto-response: status, delay, header rows, the body template with its
// dynamic tags, and what the shown request was answered; saved as a whole.

import { createSignal, For, Index, Show } from "solid-js";
import { ChevronDown, ChevronRight, X } from "lucide-solid";
import type { KeyValueRow, WebhookHitDetail, WebhookInbox } from "../gen/commands";
import { CodeEditor, type CodeEditorHandle } from "../editor/CodeEditor";
import { makeId } from "../lib/ids";
import { KeyValueRows } from "../ui/KeyValueRows";
import { parseDelay, parseStatus, REASON_PHRASES, responseChanged, responseFromFields, responseLanguage, statusWithReason } from "./hit_texts";
import { updateInbox } from "./webhook_store";

export const DYNAMIC_TAGS = [
  "{{request.id}}",
  "{{request.method}}",
  "{{$timestamp}}",
  "{{$isoTimestamp}}",
  "{{$uuid}}",
  "{{request.path}}",
  "{{request.body}}",
  "{{request.json.id}}",
  "{{request.query.name}}",
  "{{request.header.user-agent}}",
];

function emptyRow(): KeyValueRow {
  return { id: makeId("h"), key: "", value: "", description: "", enabled: true };
}

export function ResponseEditor(props: { inbox: WebhookInbox; shown: WebhookHitDetail | null }) {
  const [status, setStatus] = createSignal("");
  const [delay, setDelay] = createSignal("");
  const [rows, setRows] = createSignal<KeyValueRow[]>([]);
  const [body, setBody] = createSignal("");
  const [editorKey, setEditorKey] = createSignal(0);
  const [saving, setSaving] = createSignal(false);
  const [answerOpen, setAnswerOpen] = createSignal(false);
  let stored = props.inbox.response;
  let editor: CodeEditorHandle | undefined;

  const load = (inbox: WebhookInbox) => {
    stored = inbox.response;
    setStatus(String(inbox.response.status));
    setDelay(String(inbox.response.delay_ms ?? 0));
    setRows((inbox.response.headers ?? []).map((row) => ({ ...row })));
    setBody(inbox.response.body ?? "");
    setEditorKey((k) => k + 1);
  };
  load(props.inbox);

  const [storedVersion, setStoredVersion] = createSignal(0);
  const fields = () => ({ status: status(), delay: delay(), headers: rows(), body: body() });
  const changed = () => (storedVersion(), responseChanged(fields(), stored));
  const statusValid = () => parseStatus(status()) !== null;
  const delayValid = () => parseDelay(delay()) !== null;
  const reason = () => {
    const n = parseStatus(status());
    return n === null ? "100 – 999" : (REASON_PHRASES[n] ?? "");
  };

  const setRow = (index: number, change: Partial<KeyValueRow>) => {
    setRows((list) => (index === list.length ? [...list, { ...emptyRow(), ...change }] : list.map((row, i) => (i === index ? { ...row, ...change } : row))));
  };
  const removeRow = (index: number) => setRows((list) => list.filter((_, i) => i !== index));

  const save = async () => {
    if (!changed() || saving() || !statusValid() || !delayValid()) return;
    setSaving(true);
    const updated = await updateInbox(props.inbox.id, props.inbox.name, responseFromFields(fields(), stored));
    setSaving(false);
    if (updated) {
      load(updated);
      setStoredVersion((v) => v + 1);
    }
  };

  const shownHere = () => (props.shown && props.shown.summary.inbox_id === props.inbox.id ? props.shown : null);

  return (
    <form
      class="flex flex-col gap-4"
      data-testid="response-editor"
      novalidate
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <div class="flex flex-wrap gap-4">
        <label class="flex flex-col gap-1 text-sm">
          <span class="font-medium">HTTP status</span>
          <span class="relative flex items-center">
            <input
              class="field !h-8 w-44 pr-24 font-mono"
              classList={{ "!border-error": !statusValid() }}
              type="number"
              min="100"
              max="999"
              aria-label="HTTP status"
              value={status()}
              onInput={(e) => setStatus(e.currentTarget.value)}
            />
            <span class="pointer-events-none absolute right-8 text-xs text-muted" data-testid="response-reason">
              {reason()}
            </span>
          </span>
        </label>
        <label class="flex flex-col gap-1 text-sm">
          <span class="font-medium">Simulated delay</span>
          <span class="flex items-center gap-1.5">
            <input
              class="field !h-8 w-28 font-mono"
              classList={{ "!border-error": !delayValid() }}
              type="number"
              min="0"
              max="60000"
              step="50"
              aria-label="Simulated delay"
              value={delay()}
              onInput={(e) => setDelay(e.currentTarget.value)}
            />
            <span class="text-secondary">ms</span>
          </span>
        </label>
      </div>
      <div class="flex flex-col gap-1 text-sm">
        <span class="font-medium">Response headers</span>
        <table class="w-full border-collapse" data-testid="response-headers">
          <thead>
            <tr class="text-left text-xs text-muted">
              <th class="w-6" />
              <th class="py-1 font-medium">Key</th>
              <th class="py-1 font-medium">Value</th>
              <th class="w-7" />
            </tr>
          </thead>
          <tbody>
            <Index each={[...rows(), emptyRow()]}>
              {(row, index) => {
                const last = () => index === rows().length;
                return (
                  <tr data-testid="response-header-row">
                    <td>
                      <input
                        type="checkbox"
                        aria-label="Send this header"
                        checked={row().enabled}
                        disabled={last()}
                        onChange={(e) => setRow(index, { enabled: e.currentTarget.checked })}
                      />
                    </td>
                    <td class="pr-1">
                      <input class="field !h-7 w-full font-mono text-xs" placeholder="Key" aria-label="Header name" value={row().key} onInput={(e) => setRow(index, { key: e.currentTarget.value })} />
                    </td>
                    <td class="pr-1">
                      <input class="field !h-7 w-full font-mono text-xs" placeholder="Value" aria-label="Header value" value={row().value} onInput={(e) => setRow(index, { value: e.currentTarget.value })} />
                    </td>
                    <td>
                      <Show when={!last()}>
                        <button type="button" class="icon-btn !h-6 !w-6" title="Remove header" aria-label="Remove header" onClick={() => removeRow(index)}>
                          <X size={12} />
                        </button>
                      </Show>
                    </td>
                  </tr>
                );
              }}
            </Index>
          </tbody>
        </table>
      </div>
      <div class="flex flex-col gap-1 text-sm">
        <span class="font-medium">Response body (JSON or plain text)</span>
        <Show when={editorKey()} keyed>
          {(_k) => (
            <div class="h-40">
              <CodeEditor
                value={body()}
                onChange={setBody}
                language={responseLanguage(rows())}
                templates={false}
                ariaLabel="Response body template"
                class="h-full"
                onReady={(handle) => (editor = handle)}
                testId="response-body-editor"
              />
            </div>
          )}
        </Show>
        <div class="flex flex-wrap items-center gap-1 text-xs">
          <span class="text-muted">Dynamic tags:</span>
          <For each={DYNAMIC_TAGS}>
            {(tag) => (
              <button type="button" class="rounded-md border border-button px-1.5 py-0.5 font-mono hover:bg-hover" title="Insert at the cursor" onClick={() => editor?.insertText(tag)}>
                {tag}
              </button>
            )}
          </For>
        </div>
      </div>
      <Show when={shownHere()}>
        {(shown) => (
          <div class="flex flex-col gap-2 rounded-panel border border-subtle p-3 text-sm">
            <button type="button" class="flex items-center gap-1 text-left font-medium" onClick={() => setAnswerOpen(!answerOpen())} data-testid="response-answered">
              <Show when={answerOpen()} fallback={<ChevronRight size={14} />}>
                <ChevronDown size={14} />
              </Show>
              The selected request was answered {statusWithReason(shown().summary.response_status)}
              {shown().timing.delay_ms ? ` after ${shown().timing.delay_ms} ms` : ""}
            </button>
            <Show when={answerOpen()}>
              <KeyValueRows rows={shown().response_headers} keyHead="Header" empty="No headers." />
              <pre class="select-text whitespace-pre-wrap break-all rounded-lg bg-panel p-2 font-mono text-xs">{shown().response_body || "(empty body)"}</pre>
            </Show>
          </div>
        )}
      </Show>
      <div class="flex items-center gap-2 border-t border-subtle pt-3 text-sm">
        <span class="min-w-0 flex-1 text-secondary" data-testid="response-state">
          {changed() ? "Unsaved changes" : "Sent automatically to every new request to this inbox."}
        </span>
        <button type="button" class="btn btn-sm" disabled={!changed()} onClick={() => load({ ...props.inbox, response: stored })}>
          Discard
        </button>
        <button type="submit" class="btn btn-sm btn-primary" disabled={!changed() || saving() || !statusValid() || !delayValid()}>
          {saving() ? "Saving…" : "Save response"}
        </button>
      </div>
    </form>
  );
}
