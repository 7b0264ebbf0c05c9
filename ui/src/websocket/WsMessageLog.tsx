// The right-hand pane of a WebSocket tab: the live, filterable frame log with the notes
// the session store writes, a details pane for a frame or the handshake, the status pill
// and the totals.

import { batch, createEffect, createSignal, For, Index, Match, on, onCleanup, Show, Switch } from "solid-js";
import { createVirtualizer } from "@tanstack/solid-virtual";
import { AlertTriangle, ArrowDown, ArrowUp, Info, Radio, Trash2, XCircle } from "lucide-solid";
import type { WsFrame } from "../gen/commands";
import { createDelayedKeyword } from "../lib/delayed_keyword";
import { createLogRows } from "../lib/log_rows";
import { createFollowScroll } from "../live/follow_scroll";
import { Pill } from "../ui/Pill";
import type { BadgeColour } from "../workbench/pills";
import { FrameDetails, HandshakeDetails } from "./WsFrameDetails";
import { isNote, type SessionNote, type WebSocketSessionModel, type WsLogEntry } from "./ws_session_store";
import {
  connectedFor,
  entryMeta,
  entrySummary,
  filterActive,
  footerTotals,
  WsFilterIndex,
  type DirectionFilter,
  type LogFilter,
} from "./ws_texts";

const ROW_ESTIMATE = 31;
const OVERSCAN = 10;
const KEYWORD_DELAY_MS = 120;
/** Farther than this from the bottom, the list stops following. */
const FOLLOW_SLACK_PX = ROW_ESTIMATE * 1.5;

const DIRECTIONS: [DirectionFilter, string][] = [["", "All"], ["sent", "Sent"], ["received", "Received"]];

export function WsMessageLog(props: {
  session: WebSocketSessionModel | undefined;
  hideControl: boolean;
  onPing: () => void;
  onReuse: (frame: WsFrame) => void;
}) {
  const [direction, setDirection] = createSignal<DirectionFilter>("");
  const { text: keywordText, keyword, onInput: onKeyword } = createDelayedKeyword(KEYWORD_DELAY_MS);
  const [selected, setSelected] = createSignal<WsLogEntry | null>(null);
  const [now, setNow] = createSignal(Date.now());
  const tick = setInterval(() => setNow(Date.now()), 1000);
  onCleanup(() => clearInterval(tick));
  createEffect(on(() => props.session, () => setSelected(null), { defer: true }));

  const filter = (): LogFilter => ({ direction: direction(), hideControl: props.hideControl, keyword: keyword() });
  const index = new WsFilterIndex();
  const { rowCount, entryAt, base } = createLogRows(
    () => props.session,
    () => filterActive(filter()),
    (model) => index.update(model, model.log, filter()),
  );

  let scroller!: HTMLDivElement;
  let typicalHeight = ROW_ESTIMATE;
  const virtualizer = createVirtualizer({
    get count() {
      return rowCount();
    },
    getScrollElement: () => scroller,
    // Rows not drawn yet are taken to be as tall as the latest row measured (31 px before
    // any), so that a stream of alike rows needs no correction as each is drawn.
    estimateSize: () => typicalHeight,
    overscan: OVERSCAN,
  });
  // Rows are measured once drawn and whenever they resize, all in one pass: every height
  // is read first (one layout), then handed to the list.
  const measuring = new Set<HTMLElement>();
  let measureQueued = false;
  const measureNow = () => {
    measureQueued = false;
    const found: [number, number][] = [];
    for (const el of measuring) if (el.isConnected) found.push([Number(el.dataset.index), el.getBoundingClientRect().height]);
    measuring.clear();
    const latest = found.at(-1)?.[1];
    if (latest) typicalHeight = latest;
    batch(() => {
      for (const [index, height] of found) virtualizer.resizeItem(index, height);
    });
  };
  const measureLater = (el: HTMLElement) => {
    measuring.add(el);
    if (!measureQueued) {
      measureQueued = true;
      queueMicrotask(measureNow);
    }
  };
  const sizes = new ResizeObserver((entries) => {
    for (const e of entries) measureLater(e.target as HTMLElement);
  });
  onCleanup(() => sizes.disconnect());
  // New rows, and the details pane opening or closing under the list, keep a following
  // list at its end; jumping to the latest row shows it before the list settles at the end.
  const {
    following,
    onScroll,
    resume: jumpToLatest,
  } = createFollowScroll({
    scroller: () => scroller,
    rowCount,
    slackPx: FOLLOW_SLACK_PX,
    alsoOn: [() => selected() !== null],
    onResume: () => {
      if (rowCount() > 0) virtualizer.scrollToIndex(rowCount() - 1, { align: "end" });
    },
  });

  const status = (): [BadgeColour, string, boolean] => {
    const model = props.session;
    const at = model?.reconnectAt();
    if (model && at != null) return ["yellow", `Reconnecting in ${Math.max(0, Math.ceil((at - now()) / 1000))} s`, false];
    if (!model) return ["neutral", "Not connected", false];
    switch (model.status()) {
      case "connecting": return ["yellow", "Connecting…", false];
      case "closing": return ["yellow", "Closing…", false];
      case "connected": return ["lime", `Connected ${connectedFor(now() - (model.info()?.connected_at_ms ?? now()))}`, true];
      default: return ["rose", "Disconnected", false];
    }
  };
  const emptyText = () => {
    const model = props.session;
    if (!model) return "Messages you send and receive appear here. Enter a ws:// or wss:// URL and click Connect.";
    if (filterActive(filter())) return "No messages match the filter.";
    if (model.status() === "connecting") return "Opening the connection…";
    model.log.version();
    if (model.log.base > 0) return "Log cleared.";
    return "No messages.";
  };
  const clear = () => {
    props.session?.clear();
    setSelected(null);
  };
  const detail = () => {
    const entry = selected();
    if (!entry) return null;
    if (!isNote(entry)) return { frame: entry };
    return entry.handshake ? { handshake: entry.handshake } : null;
  };

  return (
    <section class="flex h-full min-h-0 flex-col" aria-label="WebSocket messages" data-testid="ws-log">
      <div class="flex shrink-0 flex-wrap items-center gap-2 border-b border-subtle px-3 py-2">
        <span class="text-md font-semibold">Messages</span>
        <span role="status" aria-live="polite">
          <Pill colour={status()[0]} testId="ws-status">
            <Show when={status()[2]}><span class="live-dot" /></Show>
            {status()[1]}
          </Pill>
        </span>
        <span class="flex-1" />
        <input
          class="field !h-7 w-40 min-w-0 text-sm"
          placeholder="Filter by keyword"
          aria-label="Filter messages by keyword"
          value={keywordText()}
          onInput={(e) => onKeyword(e.currentTarget.value)}
          data-testid="ws-keyword"
        />
        <div role="radiogroup" aria-label="Direction" class="flex shrink-0 rounded-control border border-subtle p-0.5">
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
        <Show when={props.session?.status() === "connected"}>
          <button class="icon-btn" title="Send a ping frame" aria-label="Send a ping frame" onClick={() => props.onPing()}>
            <Radio size={14} />
          </button>
        </Show>
        <button
          class="icon-btn"
          title="Clear the log (counters are kept)"
          aria-label="Clear the log"
          disabled={!props.session}
          onClick={clear}
        >
          <Trash2 size={14} />
        </button>
      </div>
      <div class="relative min-h-0 flex-1">
        <div ref={scroller} class="absolute inset-0 overflow-auto" onScroll={onScroll} data-testid="ws-rows">
          <Show when={rowCount() > 0} fallback={<p class="p-4 text-md text-secondary" data-testid="ws-empty">{emptyText()}</p>}>
            <div class="relative w-full" style={{ height: `${virtualizer.getTotalSize()}px` }}>
              {/* Row slots are kept by position, so a sliding window reuses their elements. */}
              <Index each={virtualizer.getVirtualItems()}>
                {(item) => (
                  <div
                    class="absolute left-0 top-0 w-full"
                    style={{ transform: `translateY(${item().start}px)` }}
                    data-index={item().index}
                    ref={(el) => {
                      sizes.observe(el);
                      onCleanup(() => sizes.unobserve(el));
                      createEffect(on(() => item().index, () => measureLater(el)));
                    }}
                  >
                    <Show when={entryAt(item().index)}>
                      {(entry) => (
                        <LogRow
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
        <Show when={!following() && rowCount() > 0}>
          <button class="btn btn-sm absolute bottom-3 left-1/2 -translate-x-1/2 shadow-raised" onClick={jumpToLatest} data-testid="ws-jump-latest">
            <ArrowDown size={13} /> Jump to latest
          </button>
        </Show>
      </div>
      <Show when={detail()}>
        {(d) => (
          <div class="flex min-h-[140px] shrink-0 flex-col overflow-auto border-t border-subtle" style={{ height: "42%" }} data-testid="ws-details">
            <Switch>
              <Match when={d().frame}>
                {(frame) => <FrameDetails frame={frame()} onReuse={props.onReuse} onClose={() => setSelected(null)} />}
              </Match>
              <Match when={d().handshake}>
                {(info) => <HandshakeDetails info={info()} onClose={() => setSelected(null)} />}
              </Match>
            </Switch>
          </div>
        )}
      </Show>
      <div class="flex shrink-0 items-center gap-3 border-t border-subtle px-3 py-1.5 text-xs text-secondary" data-testid="ws-footer">
        <span class="min-w-0 flex-1 truncate" data-testid="ws-totals">
          {props.session ? footerTotals(props.session.stats()) : "Not connected"}
        </span>
        <Show when={props.hideControl}>
          <span title="Turn on in Settings › Show control frames">Control frames hidden</span>
        </Show>
        <Show when={base() > 0}>
          <span title="The log keeps the newest 50,000 entries" data-testid="ws-older">
            {`${base().toLocaleString("en-US")} older not shown`}
          </span>
        </Show>
      </div>
    </section>
  );
}

function noteIcon(note: SessionNote) {
  if (note.tone === "warn") return <AlertTriangle size={13} class="text-[var(--badge-yellow-text)]" />;
  if (note.tone === "error") return <XCircle size={13} class="text-error" />;
  return <Info size={13} class="text-muted" />;
}

function LogRow(props: { entry: WsLogEntry; selected: boolean; onClick: () => void }) {
  const e = () => props.entry;
  const note = () => (isNote(e()) ? (e() as SessionNote) : null);
  const frame = () => (isNote(e()) ? null : (e() as WsFrame));
  return (
    <div
      class="flex cursor-pointer items-start gap-2 border-b border-subtle px-3 py-1.5 text-sm hover:bg-hover"
      classList={{
        "bg-tertiary": props.selected,
        "text-primary": frame()?.kind === "text",
        "text-secondary": frame()?.kind !== "text" && note()?.tone !== "error",
        "text-error": note()?.tone === "error",
      }}
      title={frame()?.note ?? undefined}
      onClick={() => props.onClick()}
      data-testid="ws-row"
      data-kind={note() ? "note" : frame()!.kind}
    >
      <span class="mt-0.5 shrink-0">
        <Show
          when={note()}
          fallback={frame()!.direction === "sent" ? <ArrowUp size={13} class="text-[var(--badge-lime-text)]" /> : <ArrowDown size={13} class="text-[var(--badge-blue-text)]" />}
        >
          {(n) => noteIcon(n())}
        </Show>
      </span>
      <span class="min-w-0 flex-1 break-words font-mono" data-testid="ws-row-summary">{entrySummary(e())}</span>
      <span class="shrink-0 font-mono text-xs text-muted">{entryMeta(e())}</span>
    </div>
  );
}
