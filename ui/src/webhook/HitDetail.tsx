// One captured request in six tabs (payload, headers, query, form or parts, raw, and the
// inbox's response), its actions, the replay bar and the replay command footer.

import { createSignal, For, Match, Show, Switch } from "solid-js";
import { Copy, MoreHorizontal, Play, SquareArrowOutUpRight } from "lucide-solid";
import type { WebhookHitDetail, WebhookInbox } from "../gen/commands";
import { copyWithToast } from "../ui/copy_with_toast";
import { CodeEditor } from "../editor/CodeEditor";
import { formatBytes, formatDuration } from "../lib/format";
import { KeyValueRows } from "../ui/KeyValueRows";
import { MenuButton } from "../ui/MenuButton";
import { SubTabStrip } from "../ui/SubTabStrip";
import { hitAsCurl, payloadLanguage, statusWithReason } from "./hit_texts";
import { SenderBadge } from "./HitList";
import { ReplayBar } from "./ReplayBar";
import { ResponseEditor } from "./ResponseEditor";
import { deleteHit, openHitAsRequest, selectedHits, webhookState } from "./webhook_store";
import { fullTime, inboxSampleCurl } from "./webhook_texts";

type HitTab = "payload" | "headers" | "query" | "form" | "raw" | "response";

/** The chosen tab stays while other hits are selected. */
const [hitTab, setHitTab] = createSignal<HitTab>("payload");

function Payload(props: { detail: WebhookHitDetail }) {
  const s = () => props.detail.summary;
  return (
    <Show when={s().body_size > 0} fallback={<p class="text-sm text-muted">This {s().method} request has no body.</p>}>
      <div class="flex min-h-0 flex-1 flex-col gap-2">
        <Show when={props.detail.json_error}>
          <p class="text-xs text-error">{props.detail.json_error}</p>
        </Show>
        <Show when={props.detail.body_stored_bytes < s().body_size}>
          <p class="text-xs text-secondary" data-testid="hit-body-stored">
            Only the first {formatBytes(props.detail.body_stored_bytes)} of {formatBytes(s().body_size)} were stored.
          </p>
        </Show>
        <Show when={props.detail.body_text_truncated}>
          <p class="text-xs text-secondary" data-testid="hit-body-truncated">
            {props.detail.body_is_binary ? "Showing the first 4 KB as hex." : "Showing the first 256 KB."}
          </p>
        </Show>
        <Show when={s().id} keyed>
          {(_id) => (
            <CodeEditor
              value={props.detail.body_text}
              language={payloadLanguage(s().body_kind, props.detail.json_error, s().content_type)}
              readOnly
              templates={false}
              ariaLabel="Captured request body"
              class="min-h-40 flex-1"
              testId="hit-body-viewer"
            />
          )}
        </Show>
      </div>
    </Show>
  );
}

function Parts(props: { detail: WebhookHitDetail }) {
  return (
    <div class="flex flex-col gap-3">
      <Show when={props.detail.parts_error}>
        <p class="text-sm text-error">{props.detail.parts_error}</p>
      </Show>
      <For each={props.detail.parts}>
        {(part) => (
          <section class="flex flex-col gap-1 rounded-panel border border-subtle p-3" data-testid="hit-part">
            <div class="flex min-w-0 items-center gap-2 text-sm">
              <span class="truncate font-mono font-semibold">{part.name}</span>
              <Show when={part.filename}>
                <span class="pill pill-blue" data-testid="hit-part-file">
                  {part.filename}
                </span>
              </Show>
              <Show when={part.content_type}>
                <span class="truncate text-xs text-muted">{part.content_type}</span>
              </Show>
              <span class="ml-auto shrink-0 text-xs text-secondary">{formatBytes(part.size)}</span>
            </div>
            <Show when={part.text !== null} fallback={<p class="text-xs text-muted">Binary content (use Save to collection to keep the file).</p>}>
              <pre class="max-h-[240px] select-text overflow-auto whitespace-pre-wrap break-all rounded-lg bg-panel p-2 font-mono text-xs">{part.text}</pre>
              <Show when={part.text_truncated}>
                <p class="text-xs text-muted">…</p>
              </Show>
            </Show>
          </section>
        )}
      </For>
    </div>
  );
}

function Raw(props: { detail: WebhookHitDetail }) {
  const s = () => props.detail.summary;
  const t = () => props.detail.timing;
  return (
    <div class="flex flex-col gap-3">
      <dl class="grid grid-cols-[90px_1fr] gap-x-3 gap-y-1 text-sm" data-testid="hit-raw-facts">
        <dt class="text-muted">Received</dt>
        <dd>{fullTime(s().received_at)}</dd>
        <dt class="text-muted">From</dt>
        <dd>
          {s().client_ip}
          {s().source ? ` · ${s().source}` : ""}
        </dd>
        <dt class="text-muted">Body</dt>
        <dd>
          {formatBytes(s().body_size)} · {s().content_type || "no Content-Type"}
        </dd>
        <dt class="text-muted">Handled</dt>
        <dd>
          read {formatDuration(t().body_read_us)} · total {formatDuration(t().handled_us)}
          {t().delay_ms ? ` + ${t().delay_ms} ms delay` : ""} · answered {statusWithReason(s().response_status)}
        </dd>
      </dl>
      <pre class="select-text overflow-auto whitespace-pre-wrap break-all rounded-lg border border-subtle bg-panel p-3 font-mono text-xs" data-testid="hit-raw">
        {props.detail.raw_head}
        {"\n"}
        {props.detail.body_is_binary ? `[${formatBytes(s().body_size)} binary body]` : props.detail.body_text}
      </pre>
    </div>
  );
}

function Waiting(props: { inbox: WebhookInbox; url: string }) {
  return (
    <Show when={selectedHits().length === 0} fallback={<p class="p-6 text-center text-sm text-muted">Select a request to inspect it.</p>}>
      <div class="flex flex-col gap-3 p-6" data-testid="hit-waiting">
        <p class="font-semibold">Waiting for the first request…</p>
        <p class="text-sm text-secondary">
          Point your provider at {props.url}, or send a test event. Any method, sub-path, query string and body is captured. Set what the inbox answers in the
          Response tab.
        </p>
        <div class="rounded-panel border border-subtle bg-panel p-3">
          <div class="mb-1 flex items-center justify-between text-xs font-semibold text-secondary">
            <span>Send a test event</span>
            <button class="text-accent hover:underline" onClick={() => copyWithToast(inboxSampleCurl(props.url), "sample cURL")}>
              Copy
            </button>
          </div>
          <pre class="select-text whitespace-pre-wrap break-all font-mono text-xs">{inboxSampleCurl(props.url)}</pre>
        </div>
      </div>
    </Show>
  );
}

export function HitDetailPanel(props: { inbox: WebhookInbox; url: string }) {
  const [replayOpen, setReplayOpen] = createSignal(false);
  const detail = () => (webhookState.detail && webhookState.detail.summary.inbox_id === props.inbox.id ? webhookState.detail : null);
  const multipart = () => detail()?.summary.body_kind === "multipart";
  const tabs = () => {
    const d = detail();
    const formCount = d ? (multipart() ? d.parts.length : d.form_fields.length) : 0;
    const titled = (label: string, n: number) => (n > 0 ? `${label} (${n})` : label);
    return [
      { id: "payload" as const, label: "Payload" },
      { id: "headers" as const, label: titled("Headers", d?.headers.length ?? 0) },
      { id: "query" as const, label: titled("Query", d?.query_params.length ?? 0) },
      { id: "form" as const, label: titled(multipart() ? "Parts" : "Form", formCount) },
      { id: "raw" as const, label: "Raw" },
      { id: "response" as const, label: "Response" },
    ];
  };
  const menu = (d: WebhookHitDetail) => [
    { label: "Save to collection…", run: () => void openHitAsRequest(d.summary.id, true) },
    { label: "Copy as cURL", run: () => copyWithToast(hitAsCurl(d), "cURL") },
    { label: "Copy body", disabled: d.summary.body_size === 0 || d.body_is_binary, run: () => copyWithToast(d.body_text, "body") },
    { separator: true as const },
    { label: "Delete request", danger: true, run: () => void deleteHit(d.summary.id) },
  ];
  return (
    <div class="flex min-h-0 flex-1 flex-col" data-testid="hit-detail">
      {/* The tabs stay on one line (scrolling sideways when even that is too narrow); the
          actions go under them when both do not fit. */}
      <SubTabStrip
        items={tabs()}
        active={hitTab()}
        onSelect={setHitTab}
        testPrefix="hit"
        scroll
        class="flex-wrap [&>div:first-child]:basis-auto"
        end={
          <Show when={detail()}>
            {(d) => (
              <div class="ml-auto flex shrink-0 items-center gap-1 py-1">
                <Show when={d().summary.source}>
                  {(sender) => <SenderBadge sender={sender()} class="mr-1 max-w-40" />}
                </Show>
                <button
                  class="btn btn-sm"
                  classList={{ "!border-accent": replayOpen() }}
                  title="Forward this request to another URL"
                  aria-pressed={replayOpen()}
                  onClick={() => setReplayOpen(!replayOpen())}
                >
                  <Play size={12} />
                  Replay
                </button>
                <button class="btn btn-sm" title="Open as a new request tab" onClick={() => void openHitAsRequest(d().summary.id, false)}>
                  <SquareArrowOutUpRight size={12} />
                  Open in Tab
                </button>
                <MenuButton label="More actions" items={menu(d())}>
                  <MoreHorizontal size={14} />
                </MenuButton>
              </div>
            )}
          </Show>
        }
      />
      <Show when={replayOpen() && detail()}>{(d) => <ReplayBar hitId={d().summary.id} onClose={() => setReplayOpen(false)} />}</Show>
      <div class="flex min-h-0 flex-1 flex-col overflow-auto p-4">
        <Switch fallback={<Waiting inbox={props.inbox} url={props.url} />}>
          <Match when={hitTab() === "response"}>
            <Show when={props.inbox.id} keyed>
              {(_id) => <ResponseEditor inbox={props.inbox} shown={detail()} />}
            </Show>
          </Match>
          <Match when={webhookState.detailError}>
            <p class="select-text text-sm text-error" data-testid="hit-detail-error">
              {webhookState.detailError}
            </p>
          </Match>
          <Match when={webhookState.detailLoading && !detail()}>
            <p class="p-6 text-center text-sm text-muted">Loading…</p>
          </Match>
          <Match when={detail()}>
            {(d) => (
              <Switch>
                <Match when={hitTab() === "payload"}>
                  <Payload detail={d()} />
                </Match>
                <Match when={hitTab() === "headers"}>
                  <KeyValueRows rows={d().headers} keyHead="Header" empty="No headers." testId="hit-headers" />
                </Match>
                <Match when={hitTab() === "query"}>
                  <KeyValueRows rows={d().query_params} keyHead="Parameter" empty="No query parameters." testId="hit-query" />
                </Match>
                <Match when={hitTab() === "form" && multipart()}>
                  <Parts detail={d()} />
                </Match>
                <Match when={hitTab() === "form"}>
                  <KeyValueRows
                    rows={d().form_fields}
                    keyHead="Field"
                    empty={d().summary.body_kind === "form" ? "No form fields." : "This request has no form body."}
                    testId="hit-form"
                  />
                </Match>
                <Match when={hitTab() === "raw"}>
                  <Raw detail={d()} />
                </Match>
              </Switch>
            )}
          </Match>
        </Switch>
      </div>
      <Show when={detail() && hitTab() !== "response" ? detail() : null}>
        {(d) => (
          <footer class="flex shrink-0 items-center gap-2 border-t border-subtle px-4 py-2 text-xs">
            <span class="shrink-0 font-semibold text-secondary">Replay command (cURL)</span>
            <button class="shrink-0 text-accent hover:underline" onClick={() => copyWithToast(hitAsCurl(d()), "cURL")}>
              <Copy size={11} class="inline" /> Copy
            </button>
            <code class="min-w-0 flex-1 select-text truncate font-mono text-muted" title={hitAsCurl(d())} data-testid="hit-curl-line">
              {hitAsCurl(d(), true)}
            </code>
          </footer>
        )}
      </Show>
    </div>
  );
}
