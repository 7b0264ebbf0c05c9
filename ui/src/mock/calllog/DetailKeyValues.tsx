// A key/value table of the log detail: keys in monospace on one line, values in monospace
// broken anywhere, both selectable.

import { For, Show } from "solid-js";
import type { KeyValueRow } from "../../gen/commands";

export function DetailKeyValues(props: { rows: readonly KeyValueRow[]; empty: string; testId?: string }) {
  return (
    <Show when={props.rows.length} fallback={<p class="py-1 text-xs text-muted">{props.empty}</p>}>
      <table class="w-full border-collapse text-xs" data-testid={props.testId}>
        <tbody>
          <For each={props.rows}>
            {(row) => (
              <tr class="border-t border-subtle align-top first:border-t-0" data-testid="detail-kv-row">
                <td class="max-w-[45%] select-text whitespace-nowrap py-1 pr-3 font-mono text-secondary" title={row.key}>
                  {row.key}
                </td>
                <td class="w-full select-text break-all py-1 font-mono">{row.value}</td>
              </tr>
            )}
          </For>
        </tbody>
      </table>
    </Show>
  );
}
