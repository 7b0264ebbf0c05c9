// A dialog's head (Kobalte Dialog): an icon, the title, one line of description and the
// close button (accessible name "Close").

import type { JSX } from "solid-js";
import * as Dialog from "@kobalte/core/dialog";
import { X } from "lucide-solid";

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
