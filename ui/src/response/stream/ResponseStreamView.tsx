import { createMemo, createSignal, For, Match, Show, Switch } from "solid-js";
import { Copy, Pause, Play, Trash2, X, XCircle } from "lucide-solid";
import type { StreamCloseReason, StreamEvent } from "../../gen/commands";
import { copyTextWithFallback } from "../../bridge/plugins";
import { createDelayedKeyword } from "../../lib/delayed_keyword";
import { formatBytes } from "../../lib/format";
import { createLiveLog } from "../../live/live_log";
import { LiveLogList } from "../../live/LiveLogList";
import { Pill } from "../../ui/Pill";
import type { BadgeColour } from "../../workbench/pills";
import { streamLogFilter } from "./stream_filter";
import { clockTime, dataPreview, elapsedTime, prettyPayload, remainingSecs, shortDuration } from "./stream_format";
import type { ResponseStreamBuffer } from "./stream_buffer";
import { StreamDownload } from "./StreamDownload";

const KEYWORD_DEBOUNCE_MS = 120;
const MODE_LABEL = { sse: "SSE", ndjson: "NDJSON", chunked: "Chunked", download: "Download" } as const;

function closedPill(reason: StreamCloseReason | null): [string, BadgeColour] {
  switch (reason) {
    case "cancelled": return ["CLOSED · cancelled", "yellow"];
    case "timed_out": return ["CLOSED · timeout", "yellow"];
    case "truncated": return ["CLOSED · body limit", "yellow"];
    case "error": return ["CLOSED · error", "rose"];
    default: return ["CLOSED", "neutral"];
  }
}

/** The live window on a streamed response: events with filters, or download progress. */
export function ResponseStreamView(props: { buffer: ResponseStreamBuffer; canCancel: boolean; onCancel: () => void }) {
  const meta = () => props.buffer.meta();
  const live = () => meta().status === "live";
  const download = () => meta().mode === "download";
  const [typeFilter, setTypeFilter] = createSignal("");
  const { text: keywordText, keyword, onInput: onKeyword } = createDelayedKeyword(KEYWORD_DEBOUNCE_MS);
  const [cleared, setCleared] = createSignal(false);
  const log = createLiveLog<StreamEvent>({
    session: createMemo(() => {
      const buffer = props.buffer;
      return { log: buffer.log, clear: () => buffer.clear() };
    }),
    filter: () => streamLogFilter({ type: typeFilter(), keyword: keyword() }),
    rowHeight: 28,
    overscan: 12,
    // Back at the bottom, a table follows again only while the stream is live.
    followResumes: live,
  });
  const { follow, filtering } = log;
  const types = createMemo(() => {
    props.buffer.log.version();
    return [...props.buffer.eventTypes].sort((a, b) => b[1] - a[1]);
  });
  const clearView = () => {
    log.clear();
    setCleared(true);
  };
  const emptyText = () => {
    if (filtering()) return "No events match the filter.";
    if (live()) return "Connected. Waiting for the first event…";
    if (cleared()) return "View cleared.";
    return "The stream closed without events.";
  };
  const sse = () => meta().mode === "sse";
  const dropped = () => log.base() + meta().progress.events_dropped;

  return (
    <div class="flex h-full min-h-0 flex-col gap-2" data-testid="stream-view">
      <div class="flex shrink-0 flex-wrap items-center gap-2 text-sm">
        <Show
          when={live()}
          fallback={
            <Pill colour={closedPill(meta().closeReason)[1]} title={meta().closeMessage} testId="stream-status">
              {closedPill(meta().closeReason)[0]}
            </Pill>
          }
        >
          <Pill colour="lime" testId="stream-status">
            <span class="live-dot" /> LIVE STREAMING
          </Pill>
        </Show>
        <Pill colour="blue" testId="stream-mode">{MODE_LABEL[meta().mode]}</Pill>
        <span class="font-mono text-secondary" title="HTTP status">{meta().statusCode} · {meta().httpVersion}</span>
        <Show when={!download()}>
          <span class="text-secondary" title="Events received" data-testid="stream-event-count">
            {meta().progress.events.toLocaleString()} events
          </span>
        </Show>
        <span class="font-mono text-secondary" title="Decoded bytes received">{formatBytes(meta().progress.bytes_received)}</span>
        <Show when={live()}>
          <span class="font-mono text-secondary" title="Current speed (last second)">{formatBytes(Math.round(meta().progress.speed_bps))}/s</span>
        </Show>
        <span class="font-mono text-secondary" title="Time since the response head arrived">{elapsedTime(meta().progress.elapsed_ms)}</span>
        <span class="flex-1" />
        <Show when={!download()}>
          <button
            class="btn btn-sm"
            title={follow.following() ? "Stop following new events" : "Follow new events"}
            onClick={follow.toggle}
            data-testid="stream-follow"
          >
            {follow.following() ? <Pause size={13} /> : <Play size={13} />} {follow.following() ? "Pause auto-scroll" : "Resume auto-scroll"}
          </button>
          <button class="btn btn-sm" title="Clear the events shown (the Body tab keeps the full response)" onClick={clearView} data-testid="stream-clear">
            <Trash2 size={13} /> Clear view
          </button>
        </Show>
        <Show when={live() && props.canCancel}>
          <button class="btn btn-sm btn-danger" title="Close the connection now (the events received so far are kept)" onClick={props.onCancel} data-testid="stream-cancel">
            <XCircle size={13} /> Disconnect / Cancel
          </button>
        </Show>
      </div>
      <Show when={meta().note}>
        <div class="flex shrink-0 items-start gap-2 text-sm">
          <Pill colour="yellow">Note</Pill>
          <span class="text-secondary">{meta().note}</span>
        </div>
      </Show>
      <Switch>
        <Match when={download()}>
          <StreamDownload
            live={live()}
            progress={meta().progress}
            closeMessage={meta().closeMessage}
            remaining={remainingSecs(live(), meta().progress.total_bytes, meta().progress.wire_bytes, meta().progress.speed_bps)}
          />
        </Match>
        <Match when={true}>
          <div class="flex shrink-0 items-center gap-2">
            <select class="field !h-8 text-sm" title="Filter by event type" value={typeFilter()} onChange={(e) => setTypeFilter(e.currentTarget.value)} data-testid="stream-type-filter">
              <option value="">All event types</option>
              <For each={types()}>{([name, count]) => <option value={name}>{name} ({count.toLocaleString()})</option>}</For>
            </select>
            <input
              class="field !h-8 min-w-0 flex-1 text-sm"
              placeholder="Filter by keyword (event, id or data)"
              value={keywordText()}
              onInput={(e) => onKeyword(e.currentTarget.value)}
              data-testid="stream-keyword"
            />
            <Show when={filtering()}>
              <span class="shrink-0 text-sm text-secondary" data-testid="stream-filter-count">
                {" "}{log.rowCount().toLocaleString()} / {log.retained().toLocaleString()}
              </span>
            </Show>
          </div>
          <div class="flex min-h-0 flex-1 gap-2">
            <div class="flex min-w-0 flex-1 flex-col overflow-hidden rounded-xl border border-subtle">
              <div class="stream-row shrink-0 border-b border-subtle bg-panel font-semibold text-secondary" classList={{ "stream-row-sse": sse() }}>
                <span>#</span><span>Time</span><span>Δ</span><span>Event</span><Show when={sse()}><span>Id</span></Show><span>Size</span><span>Data</span>
              </div>
              <LiveLogList
                log={log}
                row={(ev, selected) => (
                  <div
                    class="stream-row h-full w-full cursor-pointer border-b border-subtle font-mono hover:bg-hover"
                    classList={{ "stream-row-sse": sse(), "bg-tertiary": selected() }}
                    onClick={() => log.pick(ev())}
                    data-testid="stream-row"
                  >
                    <span class="text-muted">{ev().seq}</span>
                    <span>{clockTime(ev().at_ms)}</span>
                    <span class="text-secondary">+{shortDuration(ev().delta_ms)}</span>
                    <span><Pill colour="blue">{ev().event}</Pill></span>
                    <Show when={sse()}><span class="truncate">{ev().id ?? ""}</span></Show>
                    <span class="text-secondary">{formatBytes(ev().bytes)}</span>
                    <span class="truncate" classList={{ "text-muted": ev().is_binary }}>{ev().is_binary ? ev().hex : dataPreview(ev().data)}</span>
                  </div>
                )}
                empty={emptyText()}
                testId="stream-table"
                emptyTestId="stream-empty"
              />
              <div class="flex shrink-0 flex-wrap gap-3 border-t border-subtle px-3 py-1 text-xs text-secondary" data-testid="stream-footer">
                <Show when={!follow.following()}><span>Auto-scroll paused</span></Show>
                <Show when={dropped() > 0}>
                  <span title="The live view keeps the newest 50,000 events; the Body tab has the full response once the stream closes">
                    {" "}{dropped().toLocaleString()} older / overflow events not shown
                  </span>
                </Show>
                <Show when={!live()}><span>{meta().closeMessage}</span></Show>
              </div>
            </div>
            <Show when={log.selected()}>
              {(ev) => <EventDetail event={ev()} onClose={log.unselect} />}
            </Show>
          </div>
        </Match>
      </Switch>
    </div>
  );
}

function EventDetail(props: { event: StreamEvent; onClose: () => void }) {
  const e = () => props.event;
  const payload = () => (e().is_binary ? e().hex : prettyPayload(e().data, e().is_json));
  return (
    <aside class="flex w-[40%] min-w-list-pane flex-col gap-2 overflow-auto rounded-xl border border-subtle p-3 text-sm" data-testid="stream-detail">
      <div class="flex items-center gap-2">
        <span class="font-semibold">Event #{e().seq}</span>
        <Pill colour="blue">{e().event}</Pill>
        <span class="flex-1" />
        <button class="btn btn-sm" title="Copy payload" onClick={() => void copyTextWithFallback(payload())}>
          <Copy size={12} /> Copy
        </button>
        <button class="icon-btn" title="Close" aria-label="Close" onClick={props.onClose}>
          <X size={14} />
        </button>
      </div>
      <dl class="grid grid-cols-[auto_1fr] gap-x-3 gap-y-0.5">
        <dt class="text-secondary">Arrived</dt><dd class="font-mono">{clockTime(e().at_ms)} (+{elapsedTime(e().elapsed_ms)})</dd>
        <dt class="text-secondary">Since previous</dt><dd class="font-mono">{shortDuration(e().delta_ms)}</dd>
        <dt class="text-secondary">Size</dt><dd class="font-mono">{e().bytes} bytes</dd>
        <Show when={e().id !== null}><dt class="text-secondary">id</dt><dd class="font-mono break-all">{e().id}</dd></Show>
        <Show when={e().retry_ms !== null}><dt class="text-secondary">retry</dt><dd class="font-mono">{e().retry_ms} ms</dd></Show>
      </dl>
      <Show when={e().data_truncated}>
        <p class="text-xs text-muted">Showing the first 16 KB. The Body tab has the full response once the stream closes.</p>
      </Show>
      <pre class="whitespace-pre-wrap break-all rounded-lg bg-panel p-2 font-mono text-code" classList={{ "text-muted": e().is_binary }}>{payload()}</pre>
      <Show when={!e().is_binary && e().hex}>
        <div class="text-xs font-semibold text-secondary">First bytes (hex)</div>
        <pre class="whitespace-pre-wrap break-all rounded-lg bg-panel p-2 font-mono text-xs text-muted">{e().hex}</pre>
      </Show>
    </aside>
  );
}
