// The Load Test section's side panel: a new test, clearing the history, the running test
// and every stored test.

import { For, onMount, Show } from "solid-js";
import { Plus, Trash2, X } from "lucide-solid";
import type { LoadTestRunSummary } from "../gen/commands";
import { confirmAction } from "../bridge/plugins";
import { setActiveSection } from "../workbench/shell_actions";
import { formatLatency, groupedCount, historyDot, historyFigures, startTimeLabel } from "./formats";
import {
  clearLoadTestHistory,
  deleteLoadTest,
  loadTestState,
  newLoadTest,
  openLoadTestReport,
  reloadLoadTestHistory,
} from "./loadtest_store";

const DOT_COLOURS = { red: "#dc2626", yellow: "#eab308", green: "#16a34a" } as const;

async function askToClear(): Promise<void> {
  if (await confirmAction("Clear load test history", "Delete every stored load test report?", "Delete all")) {
    await clearLoadTestHistory();
  }
}

function RunningEntry() {
  const live = () => loadTestState.live!;
  const last = () => live().last;
  return (
    <button
      class="flex w-full flex-col gap-0.5 rounded-control border border-[var(--border-focus-ring)] bg-hover px-2 py-1.5 text-left"
      data-testid="loadtest-running-entry"
      onClick={() => setActiveSection("load_test")}
    >
      <span class="flex min-w-0 items-center gap-1.5">
        <span class="pulse h-2 w-2 shrink-0 rounded-full bg-[#2563eb]" />
        <span class="min-w-0 flex-1 truncate font-medium">{live().name || live().targetLabel}</span>
      </span>
      <span class="truncate text-xs text-secondary" data-testid="loadtest-running-line">
        {`${groupedCount(last()?.rps ?? 0)} req/s · ${last()?.active_vus ?? 0} VUs · p95 ${formatLatency(last()?.p95_ms)}`}
      </span>
    </button>
  );
}

function HistoryEntry(props: { run: LoadTestRunSummary }) {
  const name = () => props.run.name || props.run.target_label;
  const selected = () => loadTestState.selectedRunId === props.run.run_id;
  const open = () => {
    setActiveSection("load_test");
    void openLoadTestReport(props.run.run_id);
  };
  return (
    <div
      class="group relative flex cursor-pointer flex-col gap-0.5 rounded-control px-2 py-1.5 hover:bg-hover"
      classList={{ "bg-hover": selected() }}
      data-testid="loadtest-history-entry"
      data-run-id={props.run.run_id}
      data-selected={selected() ? "true" : "false"}
      role="button"
      tabIndex={0}
      onClick={open}
      onKeyDown={(e) => {
        if (e.key === "Enter") open();
      }}
    >
      <span class="flex min-w-0 items-center gap-1.5">
        <span
          class="h-2 w-2 shrink-0 rounded-full"
          data-testid="loadtest-history-dot"
          data-dot={historyDot(props.run)}
          style={{ background: DOT_COLOURS[historyDot(props.run)] }}
        />
        <span class="min-w-0 flex-1 truncate font-medium" title={props.run.target_label}>
          {name()}
        </span>
        <button
          class="icon-btn !h-5 !w-5 opacity-0 group-hover:opacity-100 focus-visible:opacity-100"
          aria-label={`Delete ${name()}`}
          title={`Delete ${name()}`}
          onClick={(e) => {
            e.stopPropagation();
            void deleteLoadTest(props.run.run_id);
          }}
        >
          <X size={12} />
        </button>
      </span>
      <span class="truncate text-xs text-secondary">{historyFigures(props.run)}</span>
      <span class="truncate text-xs text-muted">
        {`${startTimeLabel(props.run.started_at)} · ${groupedCount(props.run.requests)} req${props.run.status === "cancelled" ? " · stopped" : ""}`}
      </span>
    </div>
  );
}

export function LoadTestSidebar() {
  onMount(() => void reloadLoadTestHistory());
  return (
    <div class="flex flex-col gap-2 p-2 text-sm" data-testid="loadtest-sidebar">
      <div class="flex items-center gap-1">
        <button
          class="btn btn-sm min-w-0 flex-1"
          disabled={loadTestState.running}
          onClick={() => {
            setActiveSection("load_test");
            newLoadTest();
          }}
        >
          <Plus size={14} />
          New Load Test
        </button>
        <button
          class="icon-btn !h-7 !w-7"
          aria-label="Clear load test history"
          title="Clear history"
          disabled={loadTestState.history.length === 0}
          onClick={() => void askToClear()}
        >
          <Trash2 size={14} />
        </button>
      </div>
      <span class="px-1 text-xs font-semibold uppercase tracking-wider text-muted">History</span>
      <Show when={loadTestState.running && loadTestState.live}>
        <RunningEntry />
      </Show>
      <Show when={loadTestState.history.length > 0} fallback={<p class="px-1 text-xs text-secondary">No load tests yet.</p>}>
        <For each={loadTestState.history}>{(run) => <HistoryEntry run={run} />}</For>
      </Show>
    </div>
  );
}
