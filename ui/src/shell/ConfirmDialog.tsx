// The page's own confirmation dialog, used when the shell's message dialog is not there
// (in a browser): a modal alert dialog with the message, "Cancel" and the confirm button.
// Focus starts on Cancel, Tab moves between the two, Escape cancels, and focus goes back
// to where it was.

import { createSignal, onMount, Show } from "solid-js";
// Parts one by one: Kobalte's `Dialog` and `AlertDialog` objects share one root function.
import * as AlertDialog from "@kobalte/core/alert-dialog";
import { setPageConfirm } from "../bridge/plugins";
import { createFocusReturn } from "../lib/focus_return";

interface PendingConfirm {
  title: string;
  text: string;
  confirmLabel: string;
  answer: (confirmed: boolean) => void;
}

export function ConfirmDialog() {
  // The question stays after it is answered, so that the closing dialog keeps its text.
  const [question, setQuestion] = createSignal<PendingConfirm | null>(null);
  const [open, setOpen] = createSignal(false);
  const focusReturn = createFocusReturn();
  const settle = (confirmed: boolean) => {
    const current = question();
    if (!open() || !current) return;
    setOpen(false);
    current.answer(confirmed);
  };
  onMount(() =>
    setPageConfirm(
      (title, text, confirmLabel) =>
        new Promise<boolean>((answer) => {
          settle(false);
          focusReturn.remember();
          setQuestion({ title, text, confirmLabel, answer });
          setOpen(true);
        }),
    ),
  );
  return (
    <AlertDialog.Root open={open()} onOpenChange={(open) => !open && settle(false)}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay class="fixed inset-0 z-40 bg-black/30" />
        <Show when={question()}>
          {(p) => (
            <AlertDialog.Content
              class="fixed left-1/2 top-[20vh] z-50 w-md max-w-[calc(100vw-2rem)] -translate-x-1/2 rounded-2xl border border-strong bg-elevated p-5 shadow-popover outline-none"
              data-testid="confirm-dialog"
              onCloseAutoFocus={focusReturn.restore}
            >
              <AlertDialog.Title class="text-lg font-semibold text-primary">{p().title}</AlertDialog.Title>
              <AlertDialog.Description class="mt-2 text-md text-secondary">{p().text}</AlertDialog.Description>
              <div class="mt-5 flex justify-end gap-2">
                <button class="btn btn-sm" onClick={() => settle(false)}>
                  Cancel
                </button>
                <button class="btn btn-sm btn-primary" onClick={() => settle(true)}>
                  {p().confirmLabel}
                </button>
              </div>
            </AlertDialog.Content>
          )}
        </Show>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
