// The right-hand pane of MQTT, Socket.IO and GraphQL-subscription tabs: the connection
// header (status, TLS, totals, connect details, warnings, reconnect), a toolbar of
// filters, a virtual table of every packet or event, and the selected entry's details.
// Each panel passes its labels, idle hint, reconnect action and, optionally, a reuse
// action, a highlight rule and extra header content.

import { createMemo, createSignal, For, Show, type JSX } from "solid-js";
import { ArrowDown, ArrowUp, Copy, Pause, Play, RotateCw, Trash2, X } from "lucide-solid";
import type { LiveEntry } from "../gen/commands";
import { copyTextWithFallback } from "../bridge/plugins";
import { createDelayedKeyword } from "../lib/delayed_keyword";
import { formatBytes, formatDuration } from "../lib/format";
import { clockTime as preciseTime, shortDuration } from "../response/stream/stream_format";
import { HeaderCard } from "../ui/HeaderCard";
import { Pill } from "../ui/Pill";
import type { BadgeColour } from "../workbench/pills";
import { createLiveLog } from "./live_log";
import type { LiveSessionModel } from "./live_session_store";
import type { DirectionFilter } from "./log_filter_index";
import { LiveLogList } from "./LiveLogList";
import {
  connectedForText,
  emptyLogText,
  entryBody,
  kindColour,
  liveLogFilter,
  liveStatusRow,
  payloadCell,
  type HighlightRule,
  type LiveTone,
} from "./live_texts";

export const LIVE_ROW_HEIGHT = 28;
const KEYWORD_DELAY_MS = 120;

export interface LiveMessageLogProps {
  session: LiveSessionModel | undefined;
  /** Protocol name in the header: "MQTT", "Socket.IO", "GraphQL subscription". */
  label: string;
  /** The name column's title and details label: "Topic", "Event", "Subscription". */
  nameLabel: string;
  /** The detail line before any connect. */
  idleHint: string;
  reconnectLabel: string;
  onReconnect: () => void;
  /** Puts an entry into the composer; no Reuse button without it. */
  onReuse?: (entry: LiveEntry) => void;
  /** Marks entries with a lime bar and offers an "only" filter. */
  highlight?: HighlightRule;
  highlightLabel?: string;
  /** Shown under the header. */
  extra?: JSX.Element;
}

const TONE_DOT: Record<LiveTone, string> = {
  green: "var(--badge-lime-text)",
  amber: "var(--badge-yellow-text)",
  red: "var(--badge-rose-text)",
  idle: "var(--text-muted)",
};

const DIRECTION_PILLS: Record<LiveEntry["direction"], [string, BadgeColour]> = {
  sent: ["Sent", "blue"],
  received: ["Received", "lime"],
  info: ["! Info", "yellow"],
};

const COLUMNS = "2.5rem 5.75rem 6rem 5.5rem minmax(5rem, 1fr) 3.75rem minmax(6rem, 2fr)";
/** Narrower panes scroll the table sideways rather than squeeze its columns. */
const TABLE_MIN_WIDTH = "37rem";

function DirectionPill(props: { direction: LiveEntry["direction"] }) {
  const pill = () => DIRECTION_PILLS[props.direction];
  return (
    <Pill colour={pill()[1]} class="inline-flex items-center gap-0.5">
      <Show when={props.direction === "sent"}><ArrowUp size={11} /></Show>
      <Show when={props.direction === "received"}><ArrowDown size={11} /></Show>
      {pill()[0]}
    </Pill>
  );
}

export function LiveMessageLog(props: LiveMessageLogProps) {
  const [direction, setDirection] = createSignal<DirectionFilter>("");
  const [showControl, setShowControl] = createSignal(false);
  const [highlightOnly, setHighlightOnly] = createSignal(false);
  const { text: keywordText, keyword, onInput: onKeyword } = createDelayedKeyword(KEYWORD_DELAY_MS);
  const [detailsOpen, setDetailsOpen] = createSignal(false);
  const log = createLiveLog<LiveEntry>({
    session: () => props.session,
    filter: () =>
      liveLogFilter(
        { direction: direction(), showControl: showControl(), highlightOnly: highlightOnly() && !!props.highlight, keyword: keyword() },
        props.highlight,
      ),
    rowHeight: LIVE_ROW_HEIGHT,
    overscan: 12,
  });
  const { selected, now, rowCount, retained, base, filtering, follow } = log;

  const status = () => liveStatusRow(props.session, props.idleHint);
  const closed = () => props.session?.status() === "closed";
  const pastConnecting = () => !!props.session && props.session.status() !== "connecting";
  const info = () => props.session?.info() ?? null;
  const stats = () => props.session?.stats();
  const connectedMs = () => {
    const model = props.session;
    if (!model) return 0;
    if (model.status() === "closed") return model.stats().connected_ms;
    const at = model.info()?.connected_at_ms;
    return at ? now() - at : 0;
  };
  const timingLine = () => {
    const i = info();
    if (!i) return "";
    const t = i.timing;
    const parts = [`DNS ${formatDuration(t.dns_lookup_us)}`, `TCP ${formatDuration(t.tcp_connect_us)}`];
    if (t.proxy_tunnel_us > 0) parts.push(`Proxy ${formatDuration(t.proxy_tunnel_us)}`);
    if (i.tls) parts.push(`TLS ${formatDuration(t.tls_handshake_us)}`);
    parts.push(`Handshake ${formatDuration(t.handshake_us)}`);
    return parts.join(" · ");
  };

  return (
    <section class="flex h-full min-h-0 flex-col" aria-label={`${props.label} messages`} data-testid="live-log">
      <div class="shrink-0 space-y-1.5 border-b border-subtle px-3 py-2" data-testid="live-header">
        <div class="flex items-center gap-2">
          <span
            class="h-2.5 w-2.5 shrink-0 rounded-full"
            classList={{ pulse: status().tone === "green" || props.session?.status() === "connecting" }}
            style={{ background: TONE_DOT[status().tone] }}
          />
          <span class="min-w-0 flex-1 truncate text-md font-semibold" role="status" aria-live="polite" data-testid="live-status">
            {`${props.label} · ${status().label}`}
          </span>
          <Show when={info()?.tls}>
            {(tls) => (
              <Pill
                colour={tls().verified ? "lime" : "rose"}
                title={tls().verification_error ?? `${tls().protocol_version} ${tls().cipher_suite}`}
                testId="live-tls"
              >
                {tls().verified ? "TLS verified" : "TLS NOT verified"}
              </Pill>
            )}
          </Show>
          <Show when={closed()}>
            <button class="btn btn-sm" onClick={() => props.onReconnect()} data-testid="live-reconnect">
              <RotateCw size={12} /> {props.reconnectLabel}
            </button>
          </Show>
        </div>
        <Show when={status().detail}>
          <div
            class="break-all font-mono text-xs"
            classList={{ "text-error": status().tone === "red", "text-secondary": status().tone !== "red" }}
            data-testid="live-detail"
          >
            {status().detail}
          </div>
        </Show>
        <Show when={pastConnecting() && stats()}>
          {(s) => (
            <div class="flex flex-wrap items-center gap-1.5 text-xs" data-testid="live-totals">
              <Pill colour="blue" title="Messages / bytes sent">
                <ArrowUp size={11} class="inline" /> {`${s().sent.toLocaleString("en-US")} · ${formatBytes(s().sent_bytes)}`}
              </Pill>
              <Pill colour="lime" title="Messages / bytes received">
                <ArrowDown size={11} class="inline" /> {`${s().received.toLocaleString("en-US")} · ${formatBytes(s().received_bytes)}`}
              </Pill>
              <Show when={info()}>
                {(i) => (
                  <>
                    <Pill colour="neutral" title="Connected for" testId="live-connected-for">{connectedForText(connectedMs())}</Pill>
                    <Pill colour="neutral" title="Time to connect (DNS + TCP + TLS + handshake)">
                      {`open ${formatDuration(i().timing.total_us)}`}
                    </Pill>
                    <button
                      class="btn btn-sm !h-5 !px-1.5 !text-2xs"
                      title="Connection details, headers and timing"
                      aria-expanded={detailsOpen()}
                      onClick={() => setDetailsOpen(!detailsOpen())}
                      data-testid="live-details-toggle"
                    >
                      Details
                    </button>
                  </>
                )}
              </Show>
            </div>
          )}
        </Show>
        <For each={info()?.warnings ?? []}>
          {(warning) => (
            <div class="flex items-start gap-1.5 text-xs text-secondary" data-testid="live-warning">
              <Pill colour="yellow">Warning</Pill>
              <span class="min-w-0 break-words">{warning}</span>
            </div>
          )}
        </For>
        <Show when={detailsOpen() && info()}>
          {(i) => (
            <div class="space-y-1.5 rounded-lg border border-subtle p-2 text-xs" data-testid="live-connection-details">
              <div class="grid gap-x-3 gap-y-0.5" style={{ "grid-template-columns": "max-content 1fr" }}>
                <span class="text-secondary">Remote</span>
                <span class="break-all font-mono">{i().remote_addr}</span>
                <For each={i().details}>
                  {(row) => (
                    <>
                      <span class="text-secondary">{row.key}</span>
                      <span class="break-all font-mono">{row.value}</span>
                    </>
                  )}
                </For>
              </div>
              <Show when={i().request_headers.length > 0}>
                <div class="grid grid-cols-2 gap-2">
                  <HeaderCard title="Handshake request" rows={i().request_headers} testId="live-header-card" />
                  <HeaderCard title="Handshake response" rows={i().response_headers} testId="live-header-card" />
                </div>
              </Show>
              <div class="font-mono text-secondary" data-testid="live-timing">{timingLine()}</div>
            </div>
          )}
        </Show>
        {props.extra}
      </div>
      <div class="flex shrink-0 flex-wrap items-center gap-2 border-b border-subtle px-3 py-1.5 text-sm" data-testid="live-toolbar">
        <select
          class="field !h-7 !w-auto text-sm"
          title="Filter by direction"
          aria-label="Filter by direction"
          value={direction()}
          onChange={(e) => setDirection(e.currentTarget.value as DirectionFilter)}
        >
          <option value="">↑↓ All</option>
          <option value="sent">↑ Sent</option>
          <option value="received">↓ Received</option>
        </select>
        <label class="flex items-center gap-1" title="Pings, acknowledgements and handshake packets">
          <input type="checkbox" checked={showControl()} onChange={(e) => setShowControl(e.currentTarget.checked)} />
          Control packets
        </label>
        <Show when={props.highlight}>
          <label class="flex items-center gap-1">
            <input type="checkbox" checked={highlightOnly()} onChange={(e) => setHighlightOnly(e.currentTarget.checked)} />
            {props.highlightLabel ?? "Only highlighted"}
          </label>
        </Show>
        <input
          class="field !h-7 min-w-0 flex-1 text-sm"
          style={{ "min-width": "8rem" }}
          placeholder={`Filter by ${props.nameLabel.toLowerCase()} or payload`}
          aria-label={`Filter by ${props.nameLabel.toLowerCase()} or payload`}
          value={keywordText()}
          onInput={(e) => onKeyword(e.currentTarget.value)}
          data-testid="live-keyword"
        />
        <Show when={filtering() && props.session}>
          <span class="shrink-0 text-xs text-secondary" data-testid="live-matches">
            {`${rowCount().toLocaleString("en-US")} / ${retained().toLocaleString("en-US")}`}
          </span>
        </Show>
        <button class="btn btn-sm" onClick={follow.toggle} data-testid="live-follow">
          <Show when={follow.following()} fallback={<><Play size={12} /> Resume</>}>
            <Pause size={12} /> Pause
          </Show>
        </button>
        <button class="btn btn-sm" title="Clear the log (counters are kept)" disabled={!props.session} onClick={log.clear}>
          <Trash2 size={12} /> Clear
        </button>
      </div>
      <div class="flex min-h-0 flex-1">
        <LiveLogList
          log={log}
          head={
            <div
              class="sticky top-0 z-10 grid items-center gap-1.5 border-b border-subtle bg-panel px-3 text-xs font-semibold text-secondary"
              style={{ "grid-template-columns": COLUMNS, height: `${LIVE_ROW_HEIGHT}px`, "min-width": TABLE_MIN_WIDTH }}
              role="row"
            >
              <span>#</span>
              <span>Direction</span>
              <span>Time</span>
              <span>Type</span>
              <span>{props.nameLabel}</span>
              <span class="text-right">Size</span>
              <span>Payload</span>
            </div>
          }
          headHeight={LIVE_ROW_HEIGHT}
          minWidth={TABLE_MIN_WIDTH}
          row={(entry, isSelected) => (
            <LiveRow
              entry={entry()}
              selected={isSelected()}
              highlighted={!!props.highlight?.(entry())}
              onClick={() => log.pick(entry())}
            />
          )}
          empty={emptyLogText(props.session, filtering())}
          testId="live-rows"
          emptyTestId="live-empty"
        />
        <Show when={selected()}>
          {(entry) => (
            <EntryDetails
              entry={entry()}
              nameLabel={props.nameLabel}
              onReuse={props.onReuse}
              onClose={log.unselect}
            />
          )}
        </Show>
      </div>
      <div class="flex shrink-0 items-center gap-3 border-t border-subtle px-3 py-1.5 text-xs text-secondary" data-testid="live-footer">
        <Show when={!follow.following()}>
          <span class="text-[var(--badge-yellow-text)]">Auto-scroll paused</span>
        </Show>
        <Show when={base() > 0}>
          <span title="The log keeps the newest 50,000 messages" data-testid="live-older">
            {`${base().toLocaleString("en-US")} older messages not shown`}
          </span>
        </Show>
        <span class="min-w-0 flex-1" />
        <Show when={closed() && props.session?.closeInfo()}>
          {(c) => <span class="min-w-0 truncate" title={c().message} data-testid="live-close-message">{c().message}</span>}
        </Show>
      </div>
    </section>
  );
}

function LiveRow(props: { entry: LiveEntry; selected: boolean; highlighted: boolean; onClick: () => void }) {
  const e = () => props.entry;
  const cell = createMemo(() => payloadCell(e()));
  return (
    <div
      class="grid h-full w-full cursor-pointer items-center gap-1.5 border-b border-subtle px-3 text-sm hover:bg-hover"
      classList={{ "bg-tertiary": props.selected }}
      style={{
        "grid-template-columns": COLUMNS,
        "box-shadow": props.highlighted ? "inset 3px 0 0 var(--badge-lime-text)" : undefined,
      }}
      onClick={() => props.onClick()}
      data-testid="live-row"
      data-kind={e().kind}
      data-highlighted={props.highlighted ? "" : undefined}
    >
      <span class="truncate font-mono text-xs text-muted">{e().seq}</span>
      <span class="truncate"><DirectionPill direction={e().direction} /></span>
      <span class="truncate font-mono text-xs text-secondary" title={`+${shortDuration(e().delta_ms)} since the previous message`}>
        {preciseTime(e().at_ms)}
      </span>
      <span class="truncate"><Pill colour={kindColour(e())}>{e().kind}</Pill></span>
      <span class="truncate font-mono text-xs" title={e().name}>{e().name}</span>
      <span class="truncate text-right font-mono text-xs text-secondary">{formatBytes(e().size)}</span>
      <span class="flex min-w-0 items-center gap-1 overflow-hidden">
        <For each={e().tags}>{(tag) => <span class="pill pill-neutral shrink-0 !px-1 !text-2xs" data-testid="live-tag">{tag}</span>}</For>
        <span class="truncate font-mono text-xs" classList={{ "text-muted": cell().muted }}>{cell().text}</span>
      </span>
    </div>
  );
}

function EntryDetails(props: {
  entry: LiveEntry;
  nameLabel: string;
  onReuse?: (entry: LiveEntry) => void;
  onClose: () => void;
}) {
  const e = () => props.entry;
  const body = () => entryBody(e());
  const canReuse = () => !!props.onReuse && !e().control && e().direction !== "info";
  return (
    <aside
      class="@container flex min-h-0 shrink-0 flex-col gap-2 overflow-auto border-l border-subtle bg-base p-3 text-sm"
      style={{ width: "42%", "min-width": "260px" }}
      aria-label="Message details"
      data-testid="live-details"
    >
      {/* At the pane's least width the head keeps its close button inside: Copy shows its
          icon only below 18rem, and the number and kind give way before any button. */}
      <div class="flex items-center gap-2" data-testid="live-details-head">
        <span class="min-w-0 truncate font-semibold">#{e().seq}</span>
        <Pill colour={kindColour(e())} class="min-w-0 truncate">{e().kind}</Pill>
        <span class="flex-1" />
        <Show when={canReuse()}>
          <button class="btn btn-sm shrink-0" title="Put this message in the composer" onClick={() => props.onReuse?.(e())} data-testid="live-reuse">
            Reuse
          </button>
        </Show>
        <button
          class="btn btn-sm shrink-0"
          title="Copy payload"
          aria-label="Copy"
          onClick={() => void copyTextWithFallback(e().data ? body() : e().hex)}
        >
          <Copy size={12} /> <span class="hidden @min-[18rem]:inline">Copy</span>
        </button>
        <button class="icon-btn shrink-0" title="Close" aria-label="Close" onClick={() => props.onClose()}>
          <X size={14} />
        </button>
      </div>
      <div class="grid gap-x-3 gap-y-0.5 text-xs" style={{ "grid-template-columns": "max-content 1fr" }} data-testid="live-details-grid">
        <Show when={e().name}>
          <span class="text-secondary">{props.nameLabel}</span>
          <span class="break-all font-mono">{e().name}</span>
        </Show>
        <span class="text-secondary">Time</span>
        <span class="font-mono">{`${preciseTime(e().at_ms)} (+${shortDuration(e().elapsed_ms)})`}</span>
        <span class="text-secondary">Since previous</span>
        <span class="font-mono">{shortDuration(e().delta_ms)}</span>
        <span class="text-secondary">Size</span>
        <span class="font-mono">{`${e().size.toLocaleString("en-US")} bytes`}</span>
        <Show when={e().tags.length > 0}>
          <span class="text-secondary">Flags</span>
          <span>{e().tags.join(" · ")}</span>
        </Show>
        <Show when={e().note}>
          <span class="text-secondary">Note</span>
          <span class="break-words">{e().note}</span>
        </Show>
      </div>
      <Show when={e().data_truncated || e().hex_truncated}>
        <p class="text-xs text-muted">{e().data_truncated ? "Showing the first 64 KB of the text." : "Showing the first 4 KB as hex."}</p>
      </Show>
      <Show
        when={e().hex}
        fallback={<pre class="whitespace-pre-wrap break-all rounded-lg bg-panel p-2 font-mono text-code" data-testid="live-details-body">{body()}</pre>}
      >
        <div class="text-xs font-semibold text-secondary">Binary payload (hex)</div>
        <pre class="whitespace-pre-wrap break-all rounded-lg bg-panel p-2 font-mono text-code" data-testid="live-details-body">{e().hex}</pre>
      </Show>
    </aside>
  );
}
