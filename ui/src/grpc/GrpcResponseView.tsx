// The right-hand pane of a gRPC tab: the decoded response (the latest one for streams)
// with the error details, every sent and received message, the metadata, and the
// connection, under a status indicator that follows the call to its final status.

import { createEffect, createMemo, createSignal, For, Index, Match, on, onCleanup, Show, Switch, type JSX } from "solid-js";
import { createVirtualizer } from "@tanstack/solid-virtual";
import { ArrowDown, ArrowUp, Copy, CornerDownRight, Pause, Play, ShieldAlert, Trash2, X } from "lucide-solid";
import type { GrpcMethodKind, GrpcStreamMessage, KeyValueRow } from "../gen/commands";
import { copyText } from "../bridge/plugins";
import { CodeEditor } from "../editor/CodeEditor";
import { formatBytes, formatDuration } from "../lib/format";
import { Pill } from "../ui/Pill";
import { WsFilterIndex, type DirectionFilter, type LogFilter } from "../websocket/ws_texts";
import type { GrpcCallModel } from "./grpc_call_store";
import {
  callStatus,
  connectPhases,
  deadlineText,
  endNotice,
  grouped,
  grpcEntryPasses,
  kindStreamsOutput,
  preciseTime,
  protocolText,
  responseEmptyText,
  rowMeta,
  rowSummary,
  rowTooltip,
  shortDuration,
  shortTypeName,
  streamEmptyText,
  streamFooter,
  TONE_COLOURS,
  UNKNOWN_DETAIL,
  type StatusTone,
} from "./grpc_texts";
import { WarningRows } from "./WarningRows";

export type ResponseSubTab = "response" | "stream" | "metadata" | "connection";

const ROW_HEIGHT = 32;
const OVERSCAN = 12;
const KEYWORD_DELAY_MS = 120;
const FOLLOW_SLACK_PX = ROW_HEIGHT * 1.5;
const DIRECTIONS: [DirectionFilter, string][] = [["", "All"], ["sent", "Sent"], ["received", "Received"]];

const TONE_TEXT: Record<StatusTone, string> = {
  green: "text-[var(--badge-lime-text)]",
  amber: "text-[var(--badge-yellow-text)]",
  red: "text-error",
  idle: "text-muted",
};

export function GrpcResponseView(props: {
  call: GrpcCallModel | undefined;
  methodKind: GrpcMethodKind | null;
  onReuse: (json: string) => void;
}) {
  const kind = () => props.call?.info()?.kind ?? props.methodKind;
  const streamingOutput = () => kindStreamsOutput(kind());
  const [sub, setSub] = createSignal<ResponseSubTab>("response");
  createEffect(on(() => props.call, () => setSub(kindStreamsOutput(props.call?.info()?.kind ?? props.methodKind) ? "stream" : "response")));

  const status = () => {
    const c = props.call;
    if (!c) return null;
    const result = c.result();
    return callStatus({
      status: c.status(),
      clientStreams: c.clientStreams(),
      halfClosed: c.halfClosed(),
      streamingOutput: streamingOutput(),
      failure: c.failure(),
      result: result ? { code: result.status.code, name: result.status.name } : null,
    });
  };
  const notice = () => {
    const c = props.call;
    if (!c) return null;
    return endNotice(c.failure(), c.result()?.status ?? null);
  };
  const warnings = () => props.call?.info()?.warnings ?? [];
  const tls = () => props.call?.info()?.tls ?? null;
  const stats = () => props.call?.stats();
  const streamCount = () => (stats() ? stats()!.sent_messages + stats()!.received_messages : 0);
  const metaCount = () => (props.call?.headers()?.length ?? 0) + (props.call?.result()?.trailers.length ?? 0);
  const pastConnecting = () => !!props.call && props.call.status() !== "connecting";

  const tabs = (): { id: ResponseSubTab; label: string; count: number }[] => [
    { id: "response", label: "Response", count: 0 },
    { id: "stream", label: "Stream", count: streamCount() },
    { id: "metadata", label: "Metadata", count: metaCount() },
    { id: "connection", label: "Connection", count: 0 },
  ];

  return (
    <section class="flex h-full min-h-0 flex-col" aria-label="gRPC response" data-testid="grpc-response">
      <div class="flex shrink-0 items-center gap-2 border-b border-subtle pl-3 pr-3">
        <div class="flex min-w-0 items-center gap-0.5 overflow-x-auto no-scrollbar" role="tablist">
          <For each={tabs()}>
            {(t) => (
              <button
                role="tab"
                class="sub-tab"
                data-active={sub() === t.id ? "" : undefined}
                aria-selected={sub() === t.id}
                data-testid={`grpc-rtab-${t.id}`}
                onClick={() => setSub(t.id)}
              >
                {t.label}
                <Show when={t.count > 0}>
                  <span class="pill pill-neutral !px-1.5">{grouped(t.count)}</span>
                </Show>
              </button>
            )}
          </For>
        </div>
        <span class="flex-1" />
        <div class="flex shrink-0 items-center gap-2 py-1.5 text-sm" role="status" aria-live="polite">
          <Show when={status()}>
            {(s) => (
              <Show
                when={s().active}
                fallback={
                  <Pill colour={TONE_COLOURS[s().tone]} testId="grpc-status">
                    {s().label}
                  </Pill>
                }
              >
                <span class={`flex items-center gap-1.5 font-medium ${TONE_TEXT[s().tone]}`} data-testid="grpc-status" data-colour={TONE_COLOURS[s().tone]}>
                  <span class="pulse h-2 w-2 rounded-full bg-current" />
                  {s().label}
                </span>
              </Show>
            )}
          </Show>
          <Show when={tls() && !tls()!.verified}>
            <span title={tls()!.verification_error ?? "Certificate not verified"}>
              <Pill colour="rose">
                <ShieldAlert size={12} />
              </Pill>
            </span>
          </Show>
          <Show when={pastConnecting() && stats()}>
            <span class="font-mono text-xs text-secondary" title="Call duration" data-testid="grpc-duration">
              {shortDuration(stats()!.elapsed_ms)}
            </span>
            <span class="font-mono text-xs text-secondary" title="Bytes received (protobuf)">
              {formatBytes(stats()!.received_bytes)}
            </span>
          </Show>
        </div>
      </div>
      <Show when={notice() || warnings().length > 0}>
        <div class="max-h-40 shrink-0 space-y-1 overflow-auto border-b border-subtle px-3 py-2 text-sm" data-testid="grpc-notice-area">
          <Show when={notice()}>
            {(n) => (
              <p class={`whitespace-pre-wrap break-words ${TONE_TEXT[n().tone]}`} data-testid="grpc-notice">
                {n().text}
              </p>
            )}
          </Show>
          <WarningRows warnings={warnings()} />
        </div>
      </Show>
      <div class="relative min-h-0 flex-1">
        <Switch>
          <Match when={sub() === "response"}>
            <ResponseTab call={props.call} streamingOutput={streamingOutput()} onLatest={() => setSub("stream")} />
          </Match>
          <Match when={sub() === "stream"}>
            <StreamTab call={props.call} onReuse={props.onReuse} />
          </Match>
          <Match when={sub() === "metadata"}>
            <MetadataTab call={props.call} />
          </Match>
          <Match when={sub() === "connection"}>
            <ConnectionTab call={props.call} />
          </Match>
        </Switch>
      </div>
    </section>
  );
}

function copyOf(m: GrpcStreamMessage): string {
  return m.decode_error !== null ? `${m.decode_error}\n\n${m.hex}` : m.json;
}

function ResponseTab(props: { call: GrpcCallModel | undefined; streamingOutput: boolean; onLatest: () => void }) {
  const last = () => props.call?.lastReceived() ?? null;
  const outputType = () => props.call?.info()?.output_type ?? "";
  const received = () => props.call?.stats().received_messages ?? 0;
  const details = () => props.call?.result()?.status.details ?? [];
  const empty = () => {
    const c = props.call;
    return responseEmptyText(c ? c.status() : null, c?.result()?.status.code ?? null);
  };
  return (
    <div class="absolute inset-0 flex flex-col overflow-auto" data-testid="grpc-response-tab">
      <Show
        when={last()}
        fallback={
          <div
            class="flex flex-col items-center justify-center gap-1 p-6 text-center"
            classList={{ "flex-1": details().length === 0 }}
            data-testid="grpc-response-empty"
          >
            <p class="text-body font-semibold text-primary">{empty()}</p>
            <Show when={!props.call}>
              <p class="text-md text-secondary">Pick a method and click Invoke (Ctrl+Enter).</p>
            </Show>
          </div>
        }
      >
        {(m) => (
          <div class="flex min-h-0 flex-1 flex-col gap-2 p-3">
            <div class="flex shrink-0 items-center gap-2">
              <span class="text-md font-semibold" title={outputType() || undefined}>
                {outputType() ? shortTypeName(outputType()) : "Response"}
              </span>
              <Show when={props.streamingOutput && received() > 1}>
                <button class="btn btn-sm" title="See every message in the Stream tab" onClick={() => props.onLatest()} data-testid="grpc-latest">
                  {`latest of ${grouped(received())}`}
                </button>
              </Show>
              <Show when={m().json_truncated}>
                <span class="text-xs text-muted">first 1 MB shown</span>
              </Show>
              <span class="flex-1" />
              <button class="btn btn-sm" title="Copy JSON" onClick={() => void copyText(copyOf(m()))}>
                <Copy size={12} /> Copy
              </button>
            </div>
            <Show
              when={m().decode_error === null}
              fallback={
                <div class="space-y-2 text-sm">
                  <p class="text-error">{m().decode_error}</p>
                  <pre class="whitespace-pre-wrap break-all rounded-lg bg-panel p-2 font-mono text-code">{m().hex || "(empty)"}</pre>
                </div>
              }
            >
              <Show when={m()} keyed>
                {(msg) => (
                  <CodeEditor
                    class="min-h-32 flex-1"
                    value={msg.json}
                    language="json"
                    readOnly
                    templates={false}
                    ariaLabel="gRPC response message (JSON)"
                    testId="grpc-response-json"
                  />
                )}
              </Show>
            </Show>
          </div>
        )}
      </Show>
      <Show when={details().length > 0}>
        <div class="shrink-0 space-y-2 p-3" data-testid="grpc-details">
          <div class="text-sm font-semibold">Error details (grpc-status-details-bin)</div>
          <For each={details()}>
            {(d) => (
              <div class="rounded-lg border border-subtle p-2 text-sm" data-testid="grpc-detail">
                <div class="mb-1 break-all font-mono text-xs text-secondary">{d.type_url}</div>
                <pre class="whitespace-pre-wrap break-all font-mono text-code">{d.json ?? `${grouped(d.size)}${UNKNOWN_DETAIL}`}</pre>
              </div>
            )}
          </For>
        </div>
      </Show>
    </div>
  );
}

function StreamTab(props: { call: GrpcCallModel | undefined; onReuse: (json: string) => void }) {
  const [direction, setDirection] = createSignal<DirectionFilter>("");
  const [keywordText, setKeywordText] = createSignal("");
  const [keyword, setKeyword] = createSignal("");
  const [following, setFollowing] = createSignal(true);
  const [selected, setSelected] = createSignal<GrpcStreamMessage | null>(null);
  let keywordTimer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => clearTimeout(keywordTimer));
  const onKeyword = (text: string) => {
    setKeywordText(text);
    clearTimeout(keywordTimer);
    keywordTimer = setTimeout(() => setKeyword(text.trim().toLowerCase()), KEYWORD_DELAY_MS);
  };
  createEffect(on(() => props.call, () => setSelected(null), { defer: true }));

  const filter = (): LogFilter => ({ direction: direction(), hideControl: false, keyword: keyword() });
  const filtering = () => direction() !== "" || keyword() !== "";
  const index = new WsFilterIndex<GrpcStreamMessage>(grpcEntryPasses);
  const rowCount = createMemo(() => {
    const model = props.call;
    if (!model) return 0;
    model.log.version();
    if (!filtering()) return model.log.entries.length;
    return index.update(model, model.log, filter()).length;
  });
  const entryAt = (row: number): GrpcStreamMessage | undefined => {
    const model = props.call;
    if (!model) return undefined;
    model.log.version();
    if (!filtering()) return model.log.entries[row];
    const at = index.indices[row];
    return at === undefined ? undefined : model.log.entries[at - model.log.base];
  };
  const retained = () => {
    props.call?.log.version();
    return props.call?.log.entries.length ?? 0;
  };
  const base = () => {
    props.call?.log.version();
    return props.call?.log.base ?? 0;
  };

  let scroller!: HTMLDivElement;
  const virtualizer = createVirtualizer({
    get count() {
      return rowCount();
    },
    getScrollElement: () => scroller,
    estimateSize: () => ROW_HEIGHT,
    overscan: OVERSCAN,
  });
  const toEnd = () => {
    if (scroller) scroller.scrollTop = scroller.scrollHeight;
  };
  createEffect(on([rowCount, () => selected() !== null], () => {
    if (following()) requestAnimationFrame(toEnd);
  }));
  let lastTop = 0;
  let lastCount = 0;
  const onScroll = () => {
    const top = scroller.scrollTop;
    const count = rowCount();
    const fromBottom = scroller.scrollHeight - top - scroller.clientHeight;
    if (fromBottom <= FOLLOW_SLACK_PX) setFollowing(true);
    else if (top < lastTop && count >= lastCount) setFollowing(false);
    lastTop = top;
    lastCount = count;
  };
  const resume = () => {
    setFollowing(true);
    requestAnimationFrame(toEnd);
  };
  const active = () => {
    const s = props.call?.status();
    return s === "connecting" || s === "open";
  };
  const footer = () => {
    const c = props.call;
    if (!c) return "";
    return streamFooter(c.status(), c.clientStreams(), c.halfClosed(), c.stats());
  };

  return (
    <div class="absolute inset-0 flex flex-col" data-testid="grpc-stream">
      <div class="flex shrink-0 flex-wrap items-center gap-2 border-b border-subtle px-3 py-2">
        <div role="radiogroup" aria-label="Filter by direction" class="flex shrink-0 rounded-control border border-subtle p-0.5">
          <For each={DIRECTIONS}>
            {([value, label]) => (
              <button
                role="radio"
                aria-checked={direction() === value}
                class="rounded-md px-2 py-0.5 text-sm"
                classList={{ "bg-tertiary text-primary": direction() === value, "text-secondary hover:text-primary": direction() !== value }}
                onClick={() => setDirection(value)}
              >
                {label}
              </button>
            )}
          </For>
        </div>
        <input
          class="field !h-7 w-40 min-w-0 flex-1 text-sm"
          placeholder="Filter messages"
          aria-label="Filter messages by keyword"
          value={keywordText()}
          onInput={(e) => onKeyword(e.currentTarget.value)}
          data-testid="grpc-keyword"
        />
        <Show when={filtering()}>
          <span class="shrink-0 font-mono text-xs text-secondary" data-testid="grpc-matches">{`${grouped(rowCount())} / ${grouped(retained())}`}</span>
        </Show>
        <button
          class="icon-btn"
          title={following() ? "Pause auto-scroll" : "Resume auto-scroll"}
          aria-label={following() ? "Pause auto-scroll" : "Resume auto-scroll"}
          onClick={() => (following() ? setFollowing(false) : resume())}
        >
          {following() ? <Pause size={14} /> : <Play size={14} />}
        </button>
        <button
          class="icon-btn"
          title="Clear the log (counters are kept)"
          aria-label="Clear the log"
          disabled={!props.call}
          onClick={() => {
            props.call?.clear();
            setSelected(null);
          }}
        >
          <Trash2 size={14} />
        </button>
      </div>
      <div ref={scroller} class="min-h-0 flex-1 overflow-auto" onScroll={onScroll} data-testid="grpc-rows">
        <Show when={rowCount() > 0} fallback={<p class="p-4 text-md text-secondary" data-testid="grpc-stream-empty">{streamEmptyText(props.call ? props.call.status() : null, filtering())}</p>}>
          <div class="relative w-full" style={{ height: `${virtualizer.getTotalSize()}px` }}>
            <Index each={virtualizer.getVirtualItems()}>
              {(item) => (
                <div class="absolute left-0 top-0 w-full" style={{ height: `${ROW_HEIGHT}px`, transform: `translateY(${item().start}px)` }}>
                  <Show when={entryAt(item().index)}>
                    {(entry) => (
                      <StreamRow
                        entry={entry()}
                        selected={selected() === entry()}
                        onClick={() => setSelected(selected() === entry() ? null : entry())}
                      />
                    )}
                  </Show>
                </div>
              )}
            </Index>
          </div>
        </Show>
      </div>
      <Show when={selected()}>
        {(m) => <MessageDetails message={m()} onReuse={props.onReuse} onClose={() => setSelected(null)} />}
      </Show>
      <div class="flex shrink-0 items-center gap-3 border-t border-subtle px-3 py-1.5 text-xs text-secondary" data-testid="grpc-stream-footer">
        <span class="h-2 w-2 shrink-0 rounded-full" style={{ background: active() ? "var(--badge-lime-text)" : "var(--text-muted)" }} />
        <span class="min-w-0 flex-1 truncate" data-testid="grpc-stream-state">{footer()}</span>
        <Show when={base() > 0}>
          <span title="The log keeps the newest 50,000 entries">{`${grouped(base())} older not shown`}</span>
        </Show>
        <Show when={!following()}>
          <button class="text-accent hover:underline" onClick={resume} data-testid="grpc-resume">
            Auto-scroll paused · resume
          </button>
        </Show>
      </div>
    </div>
  );
}

function StreamRow(props: { entry: GrpcStreamMessage; selected: boolean; onClick: () => void }) {
  const e = () => props.entry;
  const end = () => e().kind === "end_of_stream";
  const broken = () => e().kind === "message" && e().decode_error !== null;
  return (
    <div
      class="flex h-8 cursor-pointer items-center gap-2 border-b border-subtle px-3 text-sm hover:bg-hover"
      classList={{
        "bg-tertiary": props.selected,
        "text-primary": !end() && !broken(),
        "italic text-secondary": end(),
        "text-error": broken(),
      }}
      title={rowTooltip(e(), formatBytes)}
      onClick={() => props.onClick()}
      data-testid="grpc-row"
      data-direction={e().direction}
      data-kind={e().kind}
    >
      <span class="shrink-0">
        <Show
          when={!end()}
          fallback={<CornerDownRight size={13} class="text-muted" />}
        >
          {e().direction === "sent" ? <ArrowUp size={13} class="text-[var(--badge-lime-text)]" /> : <ArrowDown size={13} class="text-[var(--badge-blue-text)]" />}
        </Show>
      </span>
      <span class="min-w-0 flex-1 truncate font-mono" data-testid="grpc-row-summary">{rowSummary(e())}</span>
      <span class="shrink-0 font-mono text-xs text-muted">{rowMeta(e())}</span>
    </div>
  );
}

function MessageDetails(props: { message: GrpcStreamMessage; onReuse: (json: string) => void; onClose: () => void }) {
  const m = () => props.message;
  const line = () => {
    let text = `${preciseTime(m().at_ms)} · +${shortDuration(m().elapsed_ms)}`;
    if (m().kind === "message") text += ` · ${grouped(m().size)} B`;
    return text;
  };
  const decodable = () => m().kind === "message" && m().decode_error === null;
  return (
    <div class="flex min-h-[140px] shrink-0 flex-col gap-2 overflow-auto border-t border-subtle p-3 text-sm" style={{ height: "42%" }} data-testid="grpc-details-pane">
      <div class="flex items-center gap-2">
        <span class="font-semibold">#{m().seq}</span>
        <Pill colour={m().direction === "sent" ? "lime" : "blue"}>{m().direction === "sent" ? "↑ Sent" : "↓ Received"}</Pill>
        <span class="min-w-0 truncate font-mono text-xs text-secondary">{line()}</span>
        <span class="flex-1" />
        <Show when={decodable()}>
          <button class="btn btn-sm" title="Put this message in the composer" onClick={() => props.onReuse(m().json)} data-testid="grpc-reuse">
            Reuse
          </button>
          <button class="btn btn-sm" title="Copy JSON" onClick={() => void copyText(m().json)}>
            <Copy size={12} /> Copy
          </button>
        </Show>
        <button class="icon-btn" title="Close" aria-label="Close message details" onClick={() => props.onClose()}>
          <X size={14} />
        </button>
      </div>
      <Show when={m().note}>
        <p class="text-secondary">{m().note}</p>
      </Show>
      <Show when={m().json_truncated}>
        <p class="text-xs text-muted">Showing the first 1 MB of the JSON.</p>
      </Show>
      <Switch>
        <Match when={m().decode_error !== null}>
          <p class="text-error">{m().decode_error}</p>
          <pre class="whitespace-pre-wrap break-all rounded-lg bg-panel p-2 font-mono text-code">{m().hex || "(empty)"}</pre>
        </Match>
        <Match when={m().kind === "end_of_stream"}>
          <p class="italic text-secondary">The client finished sending (half-close).</p>
        </Match>
        <Match when={true}>
          <pre class="whitespace-pre-wrap break-all rounded-lg bg-panel p-2 font-mono text-code" data-testid="grpc-detail-json">{m().json}</pre>
        </Match>
      </Switch>
    </div>
  );
}

function KvTable(props: { title: string; rows: KeyValueRow[]; empty: string; testId: string }) {
  return (
    <div data-testid={props.testId}>
      <div class="mb-1.5 text-sm font-semibold">{props.title}</div>
      <Show when={props.rows.length > 0} fallback={<p class="text-sm text-secondary">{props.empty}</p>}>
        <table class="w-full table-fixed border-collapse text-sm">
          <thead>
            <tr class="text-left text-xs text-muted">
              <th class="w-2/5 border-b border-subtle py-1 pr-2 font-medium">Key</th>
              <th class="border-b border-subtle py-1 font-medium">Value</th>
            </tr>
          </thead>
          <tbody>
            <For each={props.rows}>
              {(row) => (
                <tr data-testid="grpc-kv-row">
                  <td class="break-all border-b border-subtle py-1 pr-2 align-top font-mono">{row.key}</td>
                  <td class="break-all border-b border-subtle py-1 align-top font-mono">{row.value}</td>
                </tr>
              )}
            </For>
          </tbody>
        </table>
      </Show>
    </div>
  );
}

function MetadataTab(props: { call: GrpcCallModel | undefined }) {
  const closed = () => props.call?.status() === "closed";
  return (
    <div class="absolute inset-0 overflow-auto p-3" data-testid="grpc-metadata">
      <Show when={props.call} fallback={<p class="text-md text-secondary">Response headers and trailers appear here after a call.</p>}>
        {(c) => (
          <div class="space-y-4">
            <KvTable
              title="Headers"
              rows={c().headers() ?? []}
              empty={closed() ? "None (trailers-only response)." : "Not received yet."}
              testId="grpc-headers"
            />
            <KvTable
              title="Trailers"
              rows={c().result()?.trailers ?? []}
              empty={closed() ? "None." : "Arrive when the call ends."}
              testId="grpc-trailers"
            />
            <KvTable
              title="Request metadata (sent)"
              rows={c().info()?.request_metadata ?? []}
              empty="Not sent yet."
              testId="grpc-request-metadata"
            />
          </div>
        )}
      </Show>
    </div>
  );
}

function Row(props: { label: string; children: JSX.Element }) {
  return (
    <tr>
      <th class="w-36 border-b border-subtle py-1.5 pr-3 text-left align-top font-medium text-secondary">{props.label}</th>
      <td class="break-all border-b border-subtle py-1.5 align-top font-mono" data-label={props.label}>{props.children}</td>
    </tr>
  );
}

const countText = (n: number, bytes: number) => `${grouped(n)} message${n === 1 ? "" : "s"} · ${formatBytes(bytes)}`;

function ConnectionTab(props: { call: GrpcCallModel | undefined }) {
  const info = () => props.call?.info() ?? null;
  return (
    <div class="absolute inset-0 overflow-auto p-3" data-testid="grpc-connection">
      <Show when={info()} fallback={<p class="text-md text-secondary">Connection details appear once a call starts.</p>}>
        {(i) => (
          <div class="space-y-4">
            <table class="w-full table-fixed border-collapse text-sm">
              <tbody>
                <Row label="Method">{i().path}</Row>
                <Row label="Types">{`${i().input_type} → ${i().output_type}`}</Row>
                <Row label="Server">{i().url}</Row>
                <Row label="Remote address">{i().remote_addr}</Row>
                <Row label="Protocol">{protocolText(i().tls)}</Row>
                <Row label="Connect">
                  {formatDuration(i().timing.total_us)}
                  <span class="text-muted">{` (${connectPhases(i().timing, !!i().tls, formatDuration)})`}</span>
                </Row>
                <Row label="Deadline">{deadlineText(i().deadline_ms)}</Row>
                <Show when={props.call?.stats()}>
                  {(s) => (
                    <>
                      <Row label="Sent">{countText(s().sent_messages, s().sent_bytes)}</Row>
                      <Row label="Received">{countText(s().received_messages, s().received_bytes)}</Row>
                    </>
                  )}
                </Show>
              </tbody>
            </table>
            <Show when={i().tls}>
              {(t) => (
                <div>
                  <div class="mb-1.5 text-sm font-semibold">TLS</div>
                  <table class="w-full table-fixed border-collapse text-sm">
                    <tbody>
                      <Row label="Version">{t().protocol_version}</Row>
                      <Row label="Cipher suite">{t().cipher_suite}</Row>
                      <Row label="SNI">{t().sni}</Row>
                      <Row label="Verified">
                        {t().verified ? (
                          <span class="text-[var(--badge-lime-text)]">Yes</span>
                        ) : (
                          <span class="text-error">{`No: ${t().verification_error ?? ""}`}</span>
                        )}
                      </Row>
                      <For each={t().chain}>
                        {(cert) => (
                          <Row label={`Certificate ${cert.position}`}>{`${cert.common_name} (expires ${cert.not_after.slice(0, 10)})`}</Row>
                        )}
                      </For>
                    </tbody>
                  </table>
                </div>
              )}
            </Show>
          </div>
        )}
      </Show>
    </div>
  );
}
