// The right-hand pane of a WebSocket tab on the shared live log: the frame log with the
// notes the session store writes, a details pane for a frame or the handshake, the status
// pill and the totals.

import { createMemo, createSignal, Match, Show, Switch, type JSX } from "solid-js";
import { AlertTriangle, ArrowDown, ArrowUp, Info, Radio, XCircle } from "lucide-solid";
import type { WsFrame } from "../gen/commands";
import { createDelayedKeyword } from "../lib/delayed_keyword";
import { createLiveLog } from "../live/live_log";
import type { DirectionFilter } from "../live/log_filter_index";
import { ClearLogButton, LiveLogList } from "../live/LiveLogList";
import { RadioSwitch } from "../live/LivePanelParts";
import { Pill } from "../ui/Pill";
import type { BadgeColour } from "../workbench/pills";
import { FrameDetails, HandshakeDetails } from "./WsFrameDetails";
import { isNote, type NoteTone, type SessionNote, type WebSocketSessionModel, type WsLogEntry } from "./ws_session_store";
import { connectedFor, entryMeta, entrySummary, filterActive, footerTotals, wsLogFilter, type LogFilter } from "./ws_texts";

const KEYWORD_DELAY_MS = 120;

const DIRECTIONS: { value: DirectionFilter; label: string }[] = [
  { value: "", label: "All" },
  { value: "sent", label: "Sent" },
  { value: "received", label: "Received" },
];

export function WsMessageLog(props: {
  session: WebSocketSessionModel | undefined;
  hideControl: boolean;
  onPing: () => void;
  onReuse: (frame: WsFrame) => void;
}) {
  const [direction, setDirection] = createSignal<DirectionFilter>("");
  const { text: keywordText, keyword, onInput: onKeyword } = createDelayedKeyword(KEYWORD_DELAY_MS);
  const filter = (): LogFilter => ({ direction: direction(), hideControl: props.hideControl, keyword: keyword() });
  const log = createLiveLog<WsLogEntry>({
    session: () => props.session,
    filter: () => wsLogFilter(filter()),
    rowHeight: 31,
    overscan: 10,
    measured: true,
    // The details pane opens under the list.
    followOnSelect: true,
  });
  const { selected, now } = log;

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
    if (log.base() > 0) return "Log cleared.";
    return "No messages.";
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
        <RadioSwitch label="Direction" choices={DIRECTIONS} value={direction()} onChange={setDirection} />
        <Show when={props.session?.status() === "connected"}>
          <button class="icon-btn" title="Send a ping frame" aria-label="Send a ping frame" onClick={() => props.onPing()}>
            <Radio size={14} />
          </button>
        </Show>
        <ClearLogButton onClear={log.clear} disabled={!props.session} />
      </div>
      <LiveLogList
        log={log}
        row={(entry, isSelected) => <LogRow entry={entry()} selected={isSelected()} onClick={() => log.pick(entry())} />}
        empty={emptyText()}
        testId="ws-rows"
        emptyTestId="ws-empty"
        jumpTestId="ws-jump-latest"
      />
      <Show when={detail()}>
        {(d) => (
          <div class="flex min-h-[140px] shrink-0 flex-col overflow-auto border-t border-subtle" style={{ height: "42%" }} data-testid="ws-details">
            <Switch>
              <Match when={d().frame}>
                {(frame) => <FrameDetails frame={frame()} onReuse={props.onReuse} onClose={log.unselect} />}
              </Match>
              <Match when={d().handshake}>
                {(info) => <HandshakeDetails info={info()} onClose={log.unselect} />}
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
        <Show when={log.base() > 0}>
          <span title="The log keeps the newest 50,000 entries" data-testid="ws-older">
            {`${log.base().toLocaleString("en-US")} older not shown`}
          </span>
        </Show>
      </div>
    </section>
  );
}

const ICONS: Record<NoteTone | WsFrame["direction"], () => JSX.Element> = {
  warn: () => <AlertTriangle size={13} class="text-[var(--badge-yellow-text)]" />,
  error: () => <XCircle size={13} class="text-error" />,
  ok: () => <Info size={13} class="text-muted" />,
  info: () => <Info size={13} class="text-muted" />,
  sent: () => <ArrowUp size={13} class="text-[var(--badge-lime-text)]" />,
  received: () => <ArrowDown size={13} class="text-[var(--badge-blue-text)]" />,
};

function LogRow(props: { entry: WsLogEntry; selected: boolean; onClick: () => void }) {
  const e = () => props.entry;
  const note = () => (isNote(e()) ? (e() as SessionNote) : null);
  const frame = () => (isNote(e()) ? null : (e() as WsFrame));
  // A stream of alike rows keeps its icons: they are drawn anew only when the cue changes.
  const cue = createMemo(() => note()?.tone ?? frame()!.direction);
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
      <span class="mt-0.5 shrink-0">{ICONS[cue()]()}</span>
      <span class="min-w-0 flex-1 break-words font-mono" data-testid="ws-row-summary">{entrySummary(e())}</span>
      <span class="shrink-0 font-mono text-xs text-muted">{entryMeta(e())}</span>
    </div>
  );
}
