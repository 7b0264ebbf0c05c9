// Warnings of a catalog or a call, each after a "Warning" pill.

import { For } from "solid-js";
import { Pill } from "../ui/Pill";

export function WarningRows(props: { warnings: readonly string[] }) {
  return (
    <For each={props.warnings}>
      {(w) => (
        <div class="flex items-start gap-2" data-testid="grpc-warning">
          <Pill colour="yellow" class="shrink-0">Warning</Pill>
          <span class="min-w-0 flex-1 break-words text-secondary">{w}</span>
        </div>
      )}
    </For>
  );
}
