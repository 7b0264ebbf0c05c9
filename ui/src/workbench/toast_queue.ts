// The toast queue: at most four, a repeat of the same kind, title and message replaces
// the earlier one.

export type ToastKind = "success" | "info" | "warning" | "error";

export interface Toast {
  id: string;
  kind: ToastKind;
  title: string;
  message?: string;
  durationMs?: number;
  line?: number;
  column?: number;
  filePath?: string;
}

export const MAX_TOASTS = 4;

let toastCounter = 0;

export function toastId(): string {
  toastCounter += 1;
  return `toast-${Date.now()}-${toastCounter}`;
}

export function pushToast(queue: readonly Toast[], toast: Toast): Toast[] {
  const kept = queue.filter((t) => !(t.kind === toast.kind && t.title === toast.title && t.message === toast.message));
  return [...kept, toast].slice(-MAX_TOASTS);
}

/** Display time: the override, else 4 s for success and info, 6 s warning, 8 s error. */
export function toastDuration(toast: Pick<Toast, "kind" | "durationMs">): number {
  if (toast.durationMs !== undefined) return toast.durationMs;
  return toast.kind === "error" ? 8000 : toast.kind === "warning" ? 6000 : 4000;
}
