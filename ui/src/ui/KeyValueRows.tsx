// A read-only table of key and value rows (captured headers, query parameters, form
// fields): values in monospace, a "Copy value" button on hover. Rows that `masked` names
// show their value as dots until the user reveals it (each row on its own, hidden again
// when the rows change).

import { createSignal, For, Show } from "solid-js";
import { Copy, Eye, EyeOff } from "lucide-solid";
import { copyWithToast } from "./copy_with_toast";

const MASK = "••••••••";

export function KeyValueRows(props: {
  rows: readonly { key: string; value: string }[];
  keyHead: string;
  empty: string;
  testId?: string;
  masked?: (key: string) => boolean;
}) {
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
            {(row) => {
              const [revealed, setRevealed] = createSignal(false);
              const secret = () => props.masked?.(row.key) ?? false;
              const hidden = () => secret() && !revealed();
              return (
                <tr class="group border-t border-subtle align-top" data-testid="kv-row">
                  <td class="select-text break-all py-1 pl-1 pr-2 font-mono text-xs text-secondary" data-testid="kv-key">
                    {row.key}
                  </td>
                  <td class="relative py-1 font-mono text-xs" classList={{ "pr-7": !secret(), "pr-12": secret() }}>
                    <span
                      class="whitespace-pre-wrap break-all"
                      classList={{ "select-text": !hidden(), "text-muted": hidden() }}
                      data-testid="kv-value"
                      data-masked={hidden() ? "" : undefined}
                    >
                      {hidden() ? MASK : row.value}
                    </span>
                    <Show when={secret()}>
                      <button
                        class="icon-btn absolute right-5 top-0.5 !h-5 !w-5"
                        title={revealed() ? "Hide value" : "Reveal value"}
                        aria-label={`${revealed() ? "Hide" : "Reveal"} ${row.key}`}
                        aria-pressed={revealed()}
                        onClick={() => setRevealed(!revealed())}
                      >
                        <Show when={revealed()} fallback={<Eye size={12} />}>
                          <EyeOff size={12} />
                        </Show>
                      </button>
                    </Show>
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
              );
            }}
          </For>
        </tbody>
      </table>
    </Show>
  );
}
