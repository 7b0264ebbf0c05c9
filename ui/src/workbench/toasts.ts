import { setToastState, toastState } from "./toast_store";
import { pushToast, toastId, type Toast } from "./toast_queue";

export function showToast(toast: Omit<Toast, "id">): string {
  const id = toastId();
  setToastState("toasts", (queue) => pushToast(queue, { ...toast, id }));
  return id;
}

export function dismissToast(id: string): void {
  if (!toastState.toasts.some((t) => t.id === id)) return;
  setToastState("toasts", (queue) => queue.filter((t) => t.id !== id));
}

/** A failed engine call: the title names the operation, the message is the engine's. */
export function errorToast(title: string, error: { message: string } | string): void {
  showToast({ kind: "error", title, message: typeof error === "string" ? error : error.message });
}
