// The Stream sub-tab of the gRPC response view: every sent and received message in a
// virtualised list of 32 px rows, filtered by direction and keyword, following the newest
// row, with the details of the selected message.

import { createSignal, For, Match, Show, Switch } from "solid-js";
import * as RadioGroup from "@kobalte/core/radio-group";
import { ArrowDown, ArrowUp, Copy, CornerDownRight, Pause, Play, X } from "lucide-solid";
import type { GrpcStreamMessage } from "../gen/commands";
import { copyTextWithFallback } from "../bridge/plugins";
import { createDelayedKeyword } from "../lib/delayed_keyword";
import { formatBytes } from "../lib/format";
import { createLiveLog } from "../live/live_log";
import type { DirectionFilter } from "../live/log_filter_index";
import { ClearLogButton, LiveLogList } from "../live/LiveLogList";
import { Pill } from "../ui/Pill";
import type { GrpcCallModel } from "./grpc_call_store";
import {
  grouped,
  grpcLogFilter,
  preciseTime,
  rowMeta,
  rowSummary,
  rowTooltip,
  shortDuration,
  streamEmptyText,
  streamFooter,
} from "./grpc_texts";

const KEYWORD_DELAY_MS = 120;
const DIRECTIONS: [DirectionFilter, string][] = [["", "All"], ["sent", "Sent"], ["received", "Received"]];

export function StreamTab(props: { call: GrpcCallModel | undefined; onReuse: (json: string) => void }) {
  const [direction, setDirection] = createSignal<DirectionFilter>("");
  const { text: keywordText, keyword, onInput: onKeyword } = createDelayedKeyword(KEYWORD_DELAY_MS);
  const log = createLiveLog<GrpcStreamMessage>({
    session: () => props.call,
    filter: () => grpcLogFilter(direction(), keyword()),
    rowHeight: 32,
    overscan: 12,
    // The details pane opens under the list.
    followOnSelect: true,
  });
  const { rowCount, retained, base, filtering, follow } = log;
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
        <RadioGroup.Root
          aria-label="Filter by direction"
          value={direction() || "all"}
          onChange={(v) => setDirection(v === "all" ? "" : (v as DirectionFilter))}
          class="flex shrink-0 rounded-control border border-subtle p-0.5"
        >
          <For each={DIRECTIONS}>
            {([value, label]) => (
              <RadioGroup.Item
                value={value || "all"}
                class="relative cursor-pointer rounded-md text-sm text-secondary hover:text-primary data-[checked]:bg-tertiary data-[checked]:text-primary"
              >
                <RadioGroup.ItemInput class="peer" />
                <RadioGroup.ItemLabel class="block cursor-pointer rounded-md px-2 py-0.5 peer-focus-visible:outline-2 peer-focus-visible:outline-focus">
                  {label}
                </RadioGroup.ItemLabel>
              </RadioGroup.Item>
            )}
          </For>
        </RadioGroup.Root>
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
          title={follow.following() ? "Pause auto-scroll" : "Resume auto-scroll"}
          aria-label={follow.following() ? "Pause auto-scroll" : "Resume auto-scroll"}
          onClick={follow.toggle}
        >
          {follow.following() ? <Pause size={14} /> : <Play size={14} />}
        </button>
        <ClearLogButton onClear={log.clear} disabled={!props.call} />
      </div>
      <LiveLogList
        log={log}
        row={(entry, selected) => <StreamRow entry={entry()} selected={selected()} onClick={() => log.pick(entry())} />}
        empty={streamEmptyText(props.call ? props.call.status() : null, filtering())}
        testId="grpc-rows"
        emptyTestId="grpc-stream-empty"
      />
      <Show when={log.selected()}>
        {(m) => <MessageDetails message={m()} onReuse={props.onReuse} onClose={log.unselect} />}
      </Show>
      <div class="flex shrink-0 items-center gap-3 border-t border-subtle px-3 py-1.5 text-xs text-secondary" data-testid="grpc-stream-footer">
        <span class="h-2 w-2 shrink-0 rounded-full" style={{ background: active() ? "var(--badge-lime-text)" : "var(--text-muted)" }} />
        <span class="min-w-0 flex-1 truncate" data-testid="grpc-stream-state">{footer()}</span>
        <Show when={base() > 0}>
          <span title="The log keeps the newest 50,000 entries">{`${grouped(base())} older not shown`}</span>
        </Show>
        <Show when={!follow.following()}>
          <button class="text-accent hover:underline" onClick={follow.resume} data-testid="grpc-resume">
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
          <button class="btn btn-sm" title="Copy JSON" onClick={() => void copyTextWithFallback(m().json)}>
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

