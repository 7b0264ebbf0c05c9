// A read-only table of key and value rows (captured headers, query parameters, form
// fields): values in monospace, a "Copy value" button on hover.

import { For, Show } from "solid-js";
import { Copy } from "lucide-solid";
import { copyWithToast } from "./copy_with_toast";

export function KeyValueRows(props: { rows: readonly { key: string; value: string }[]; keyHead: string; empty: string; testId?: string }) {
  return (
    <Show when={props.rows.length} fallback={<p class="px-1 py-2 text-sm text-muted">{props.empty}</p>}>
      <table class="w-full table-fixed border-collapse text-sm" data-testid={props.testId}>
        <thead>
          <tr class="text-left text-xs text-muted">
            <th class="w-[34%] py-1 pl-1 pr-2 font-medium">{props.keyHead}</th>
            <th class="py-1 pr-1 font-medium">Value</th>
          </tr>
        </thead>
        <tbody>
          <For each={props.rows}>
            {(row) => (
              <tr class="group border-t border-subtle align-top" data-testid="kv-row">
                <td class="select-text break-all py-1 pl-1 pr-2 font-mono text-xs text-secondary" data-testid="kv-key">
                  {row.key}
                </td>
                <td class="relative py-1 pr-7 font-mono text-xs">
                  <span class="select-text whitespace-pre-wrap break-all" data-testid="kv-value">
                    {row.value}
                  </span>
                  <button
                    class="icon-btn absolute right-0 top-0.5 !h-5 !w-5 opacity-0 group-hover:opacity-100 focus:opacity-100"
                    title="Copy value"
                    aria-label={row.key}
                    onClick={() => copyWithToast(row.value, row.key)}
                  >
                    <Copy size={12} />
                  </button>
                </td>
              </tr>
            )}
          </For>
        </tbody>
      </table>
    </Show>
  );
}
