// The results screen: the header card over the tab card.

import { For, Match, Switch } from "solid-js";
import type { RunView } from "../runner_derive";
import { runnerState, setRunnerState } from "../runner_store";
import { CARD } from "../runner_classes";
import { ResultsHeader } from "./ResultsHeader";
import { ResultsTree } from "./ResultsTree";
import { SummaryTab } from "./SummaryTab";
import { MatrixTab } from "./MatrixTab";

const TABS = [
  { tab: "results", label: "Results" },
  { tab: "summary", label: "Summary" },
  { tab: "matrix", label: "Matrix" },
] as const;

export function ResultsScreen(props: { run: RunView }) {
  return (
    <div class="flex h-full flex-col gap-3 overflow-hidden p-3" data-testid="runner-results">
      <ResultsHeader run={props.run} />
      <section class={`${CARD} flex min-h-[300px] flex-1 flex-col overflow-hidden`}>
        <div role="tablist" class="flex gap-1 border-b border-subtle px-2 pt-1">
          <For each={TABS}>
            {(t) => (
              <button
                role="tab"
                aria-selected={runnerState.resultsTab === t.tab}
                class="border-b-2 px-3 py-1.5 text-md"
                classList={{ "border-accent text-primary": runnerState.resultsTab === t.tab, "border-transparent text-secondary": runnerState.resultsTab !== t.tab }}
                onClick={() => setRunnerState("resultsTab", t.tab)}
              >
                {t.label}
              </button>
            )}
          </For>
        </div>
        <div class="min-h-0 flex-1">
          <Switch>
            <Match when={runnerState.resultsTab === "results"}>
              <ResultsTree run={props.run} />
            </Match>
            <Match when={runnerState.resultsTab === "summary"}>
              <SummaryTab run={props.run} />
            </Match>
            <Match when={runnerState.resultsTab === "matrix"}>
              <MatrixTab run={props.run} />
            </Match>
          </Switch>
        </div>
      </section>
    </div>
  );
}
