// A mock server's Call log tab: the filter, the live rows of this server and the detail of
// the selected one.

import { Show } from "solid-js";
import { FilterField } from "../../ui/FilterField";
import type { ChaosLogEntry, MockServerStatus } from "../../gen/commands";
import { formatMillis } from "../../lib/format";
import { mockState, setMockState } from "../mock_store";
import { ChaosActionPills, LogStatusPill, MethodPill } from "./LogPills";
import { LogRowList } from "./LogRowList";
import { filterCallLog, hasChaos, responseText, rowTime } from "./log_format";
import { clearCallLog, selectLogRow } from "./log_selection";
import { MockLogDetailPane } from "./MockLogDetailPane";

const COLUMNS = "grid grid-cols-[96px_72px_minmax(120px,1fr)_64px_minmax(140px,1fr)_72px] items-center gap-2";

function CallRow(props: { entry: ChaosLogEntry }) {
  const entry = () => props.entry;
  const selected = () => mockState.selectedLogId === entry().id;
  return (
    <div
      role="option"
      aria-selected={selected()}
      class={`relative h-8 cursor-pointer border-b border-subtle px-3 text-sm hover:bg-hover ${COLUMNS}`}
      classList={{ "bg-tertiary": selected(), "row-fresh": !!mockState.fresh[entry().id] }}
      title={entry().note ?? entry().url}
      onClick={() => void selectLogRow(entry().id)}
      data-testid="call-log-row"
      data-selected={selected() ? "" : undefined}
    >
      <Show when={selected()}>
        <span class="absolute bottom-1 left-0 top-1 w-0.75 rounded-full bg-accent" />
      </Show>
      <Show when={hasChaos(entry())}>
        <span class="absolute bottom-0 left-0 top-0 w-0.5 bg-[var(--text-error)]" data-testid="call-log-chaos-mark" />
      </Show>
      <span class="font-mono text-xs text-secondary">{rowTime(entry().at)}</span>
      <span>
        <MethodPill method={entry().method} />
      </span>
      <span class="truncate font-mono text-xs" data-testid="call-log-path">
        {entry().path}
      </span>
      <span>
        <LogStatusPill entry={entry()} />
      </span>
      <span class="min-w-0 truncate text-xs" classList={{ "text-muted": !entry().response_name }} data-testid="call-log-response">
        <Show when={hasChaos(entry())} fallback={responseText(entry())}>
          <ChaosActionPills actions={entry().chaos} limit={2} />
        </Show>
      </span>
      <span class="text-right font-mono text-xs text-secondary">{formatMillis(entry().duration_ms)}</span>
    </div>
  );
}

export function CallLogTab(props: { server: MockServerStatus }) {
  const id = () => props.server.config.id;
  const rows = () => filterCallLog(mockState.log, id(), mockState.logText);
  const emptyText = () => {
    if (mockState.logText.trim()) return "No call matches the filter.";
    const stopped = props.server.running ? "" : " (start the server first)";
    return `No calls yet. Send a request to ${props.server.base_url}${stopped} and it shows up here right away.`;
  };
  return (
    <div class="flex h-full min-h-0" data-testid="call-log-tab">
      <div class="flex min-w-0 flex-1 flex-col">
        <div class="flex shrink-0 items-center gap-2 border-b border-subtle px-3 py-2">
          <FilterField
            class="min-w-0 flex-1"
            placeholder="Filter by path, route or status"
            label="Filter the call log"
            value={mockState.logText}
            onInput={(text) => setMockState("logText", text)}
            testId="call-log-filter"
          />
          <button
            type="button"
            class="btn btn-sm"
            title="Clear the call logs of every mock server and the chaos events"
            disabled={!mockState.log.length}
            onClick={() => void clearCallLog()}
            data-testid="call-log-clear"
          >
            Clear
          </button>
        </div>
        <div class="flex min-h-0 flex-1 flex-col overflow-x-auto">
          <div class="flex min-h-0 min-w-call-table flex-1 flex-col">
            <div class={`shrink-0 border-b border-subtle px-3 py-1 text-xs font-medium text-muted ${COLUMNS}`}>
              <span>Time</span>
              <span>Method</span>
              <span>Path</span>
              <span>Status</span>
              <span>Response</span>
              <span class="text-right">Took</span>
            </div>
            <Show when={rows().length} fallback={<p class="select-text p-4 text-sm text-muted" data-testid="call-log-empty">{emptyText()}</p>}>
              <LogRowList
                rows={rows()}
                selectedId={mockState.selectedLogId}
                onSelect={(rowId) => void selectLogRow(rowId)}
                row={(entry) => <CallRow entry={entry} />}
                label="Call log"
                testId="call-log-list"
              />
            </Show>
          </div>
        </div>
      </div>
      <div class="w-[40%] min-w-detail-pane max-w-detail-pane-max shrink-0 overflow-auto border-l border-subtle" data-testid="call-log-detail">
        <MockLogDetailPane hint="Select a call to see the request and the response that was sent." accepts={(entry) => entry.server_id === id()} />
      </div>
    </div>
  );
}
