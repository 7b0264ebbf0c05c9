// The results screen: the header card over the run's iterations.

import { For, Show } from "solid-js";
import type { RunView } from "../runner_derive";
import { durationText, iterationTitle, outcomeLabel } from "../runner_derive";
import { CARD } from "../runner_classes";
import { ResultsHeader } from "./ResultsHeader";

export function ResultsScreen(props: { run: RunView }) {
  return (
    <div class="flex h-full flex-col gap-3 overflow-hidden p-3" data-testid="runner-results">
      <ResultsHeader run={props.run} />
      <section class={`${CARD} min-h-[300px] flex-1 overflow-auto`}>
        <Show when={props.run.rows.length > 0} fallback={<p class="p-4 text-md text-secondary">Waiting for the first iteration…</p>}>
          <ul>
            <For each={props.run.rows}>
              {(row) => (
                <li class="border-b border-subtle px-3 py-1.5 text-md" data-testid="run-result-iteration">
                  <span class="font-semibold text-primary">{iterationTitle(row)}</span>
                  <span class="ml-2 text-sm text-secondary">{`${outcomeLabel(row.outcome)} · ${durationText(row.duration_ms)}`}</span>
                </li>
              )}
            </For>
          </ul>
        </Show>
      </section>
    </div>
  );
}
