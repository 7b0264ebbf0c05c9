// "What chaos did": the counters, and the rows chaos changed with the detail of one.

import { Show } from "solid-js";
import type { ChaosLogEntry } from "../gen/commands";
import { countPhrase } from "../lib/count_phrase";
import { ChaosActionPills, LogStatusPill, MethodPill } from "../mock/calllog/LogPills";
import { LogRowList } from "../mock/calllog/LogRowList";
import { hasChaos, rowTime } from "../mock/calllog/log_format";
import { clearCallLog, selectLogRow } from "../mock/calllog/log_selection";
import { MockLogDetailPane } from "../mock/calllog/MockLogDetailPane";
import { mockState } from "../mock/mock_store";
import { serverName } from "../mock/mock_merge";
import { chaosLog } from "./chaos_store";

const SHOWN_ROWS = 200;

function sourceLabel(entry: ChaosLogEntry): string {
  if (entry.source === "proxy") return "Proxy";
  if (entry.source === "outbound") return "Corvanite";
  return serverName(mockState.servers, entry.server_id ?? "");
}

function ActivityRow(props: { entry: ChaosLogEntry }) {
  const entry = () => props.entry;
  const selected = () => mockState.selectedLogId === entry().id;
  return (
    <div
      role="option"
      aria-selected={selected()}
      class="relative flex h-8 cursor-pointer items-center gap-2 border-b border-subtle px-3 text-sm hover:bg-hover"
      classList={{ "bg-tertiary": selected(), "row-fresh": !!mockState.fresh[entry().id] }}
      title={entry().note ?? entry().url}
      onClick={() => void selectLogRow(entry().id)}
      data-testid="chaos-log-row"
    >
      <Show when={selected()}>
        <span class="absolute bottom-1 left-0 top-1 w-0.75 rounded-full bg-accent" />
      </Show>
      <span class="shrink-0 font-mono text-xs text-secondary">{rowTime(entry().at)}</span>
      <span class="w-24 shrink-0 truncate text-xs">{sourceLabel(entry())}</span>
      <MethodPill method={entry().method} />
      <span class="min-w-0 flex-1 truncate font-mono text-xs">{entry().source === "mock" ? entry().path : entry().url}</span>
      <LogStatusPill entry={entry()} />
      <ChaosActionPills actions={entry().chaos} limit={2} />
    </div>
  );
}

export function ChaosActivity() {
  const rows = () => chaosLog().slice(0, SHOWN_ROWS);
  const counters = () => {
    const s = mockState.stats;
    return `${countPhrase(s.injected, "request")} broken · ${s.errors.toLocaleString()} errors · ${s.latency.toLocaleString()} slowed · ${s.drops.toLocaleString()} dropped · ${s.corruptions.toLocaleString()} broken bodies`;
  };
  return (
    <section class="flex flex-col gap-2" data-testid="chaos-activity">
      <div class="flex items-center gap-3">
        <h2 class="font-semibold">What chaos did</h2>
        <span class="text-xs text-muted" data-testid="chaos-counters">
          {counters()}
        </span>
        <span class="flex-1" />
        <Show when={rows().length}>
          <button type="button" class="text-xs text-accent hover:underline" onClick={() => void clearCallLog()}>
            Clear
          </button>
        </Show>
      </div>
      <Show when={rows().length} fallback={<p class="text-sm text-muted">Nothing yet. Every request chaos changes shows up here, live.</p>}>
        <div class="flex h-[360px] overflow-hidden rounded-lg border border-subtle">
          <LogRowList rows={rows()} selectedId={mockState.selectedLogId} onSelect={(id) => void selectLogRow(id)} row={(e) => <ActivityRow entry={e} />} label="Chaos log" testId="chaos-log-list" />
          <div class="w-[42%] min-w-side-pane shrink-0 overflow-auto border-l border-subtle">
            <MockLogDetailPane hint="Select a row to see the request and what chaos sent back." accepts={hasChaos} />
          </div>
        </div>
      </Show>
    </section>
  );
}
