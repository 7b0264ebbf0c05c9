// The collection runner view: the setup, or the results of the run on display.

import { onMount, Show } from "solid-js";
import "./runner.css";
import { reloadRunHistory, runnerState } from "./runner_store";
import { SetupScreen } from "./setup/SetupScreen";
import { ResultsScreen } from "./results/ResultsScreen";
import { CellDrilldown } from "./results/CellDrilldown";

export default function CollectionRunner() {
  onMount(() => void reloadRunHistory());
  return (
    <div class="h-full" data-testid="collection-runner">
      <Show when={runnerState.view === "results" && runnerState.run} keyed fallback={<SetupScreen />}>
        {(run) => (
          <div class="flex h-full min-w-0">
            <div class="min-w-0 flex-1">
              <ResultsScreen run={run} />
            </div>
            <Show when={runnerState.selected}>
              <CellDrilldown run={run} />
            </Show>
          </div>
        )}
      </Show>
    </div>
  );
}
