// Small pieces shared by the import and export dialogs.

import { For, type JSX } from "solid-js";
import * as Dialog from "@kobalte/core/dialog";
import { TriangleAlert, X } from "lucide-solid";

/** A dialog's head: an icon, the title, one line of description and the close button. */
export function DialogHeader(props: { icon: JSX.Element; title: string; description: string }) {
  return (
    <div class="flex items-start gap-3 px-5 pt-5">
      <div class="flex h-9 w-9 shrink-0 items-center justify-center rounded-xl bg-[var(--badge-blue-bg)] text-[var(--badge-blue-text)]">{props.icon}</div>
      <div class="min-w-0 flex-1">
        <Dialog.Title class="text-lg font-semibold text-primary">{props.title}</Dialog.Title>
        <Dialog.Description class="text-md text-secondary">{props.description}</Dialog.Description>
      </div>
      <Dialog.CloseButton class="icon-btn" aria-label="Close">
        <X size={15} />
      </Dialog.CloseButton>
    </div>
  );
}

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
