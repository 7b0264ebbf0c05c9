// A titled card listing header rows one per line as key, ":" and value (the handshake
// request and response of live connections).

import { For } from "solid-js";

export function HeaderCard(props: { title: string; rows: { key: string; value: string }[]; testId?: string }) {
  return (
    <div class="min-w-0 rounded-lg border border-subtle" data-testid={props.testId}>
      <div class="truncate border-b border-subtle bg-panel px-2 py-1 text-xs font-semibold" title={props.title}>{props.title}</div>
      <div class="p-2 font-mono text-xs">
        <For each={props.rows}>
          {(row) => (
            <div class="break-all">
              <span class="text-secondary">{row.key}:</span> {row.value}
            </div>
          )}
        </For>
      </div>
    </div>
  );
}
