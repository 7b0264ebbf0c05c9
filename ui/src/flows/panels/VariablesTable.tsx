// The flow variables at the end of the run on display, when there are any.

import { For, Show } from "solid-js";
import { flowRunState } from "../flow_run_store";
import { variableRows } from "./panel_texts";

export function VariablesTable() {
  const rows = () => variableRows(flowRunState.runSummary?.variables);
  return (
    <Show when={rows().length > 0}>
      <section class="flex flex-col gap-1" data-testid="flow-variables">
        <h4 class="text-xs font-semibold uppercase tracking-wider text-secondary">Flow variables</h4>
        <table class="w-full table-fixed border-collapse text-xs">
          <thead>
            <tr class="text-left text-muted">
              <th class="w-2/5 py-1 pr-2 font-medium">Name</th>
              <th class="py-1 font-medium">Value</th>
            </tr>
          </thead>
          <tbody>
            <For each={rows()}>
              {(row) => (
                <tr class="border-t border-subtle align-top" data-testid="flow-variable-row">
                  <td class="truncate py-1 pr-2 font-mono text-secondary">{row.name}</td>
                  <td class="truncate py-1 font-mono" title={row.value}>
                    {row.value}
                  </td>
                </tr>
              )}
            </For>
          </tbody>
        </table>
      </section>
    </Show>
  );
}
