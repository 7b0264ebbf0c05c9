// Small pieces shared by the import and export dialogs.

import { For } from "solid-js";
import { TriangleAlert } from "lucide-solid";

export function Chips(props: { items: readonly string[]; label: string }) {
  return (
    <ul class="flex flex-wrap gap-1.5" aria-label={props.label}>
      <For each={props.items}>{(item) => <li class="pill pill-neutral">{item}</li>}</For>
    </ul>
  );
}

export function WarningLine(props: { text: string }) {
  return (
    <li class="flex items-start gap-2 text-sm text-primary">
      <TriangleAlert size={13} class="mt-0.5 shrink-0 text-[var(--badge-yellow-text)]" />
      <span class="min-w-0 break-words">{props.text}</span>
    </li>
  );
}
