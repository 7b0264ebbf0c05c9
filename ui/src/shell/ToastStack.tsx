import { For } from "solid-js";
import { toastState } from "../workbench/toast_store";
import { ToastItem } from "./ToastItem";

export function ToastStack() {
  return (
    <div aria-live="polite" class="pointer-events-none fixed bottom-10 right-4 z-50 flex flex-col items-end gap-2">
      <For each={toastState.toasts}>{(toast) => <ToastItem toast={toast} />}</For>
    </div>
  );
}
