// The flow's run history, newest first: a click shows that run on the canvas.

import { For, Show } from "solid-js";
import { flowState, showFlowRun } from "../flow_store";
import { flowRunState } from "../flow_run_store";
import { runRowText } from "./panel_texts";

const DOT: Record<string, string> = { success: "flow-dot-success", failed: "flow-dot-failed", running: "flow-dot-running", cancelled: "" };

export function RunsTab() {
  return (
    <Show when={flowState.history.length > 0} fallback={<p class="text-sm text-muted">No runs yet.</p>}>
      <ul class="flex flex-col gap-1" data-testid="flow-runs">
        <For each={flowState.history}>
          {(run) => (
            <li>
              <button
                class="flex w-full items-center gap-2 rounded-control border border-transparent px-2 py-1.5 text-left hover:bg-hover"
                classList={{ "flow-card-open": flowRunState.shownRunId === run.run_id }}
                data-testid="flow-run-row"
                data-run-id={run.run_id}
                onClick={() => void showFlowRun(run.run_id)}
              >
                <span class={`flow-dot ${DOT[run.status] ?? ""}`} />
                <span class="flex min-w-0 flex-col">
                  <span class="truncate text-sm">{new Date(run.started_at).toLocaleString()}</span>
                  <span class="truncate text-xs text-secondary">{runRowText(run)}</span>
                </span>
              </button>
            </li>
          )}
        </For>
      </ul>
    </Show>
  );
}
