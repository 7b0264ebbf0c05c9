import { onCleanup, onMount, Show, createSignal } from "solid-js";
import { CircleCheck, CircleX, Info, TriangleAlert, X } from "lucide-solid";
import type { Toast } from "../workbench/toast_queue";
import { toastDuration } from "../workbench/toast_queue";
import { dismissToast } from "../workbench/toasts";

const STRIPE: Record<Toast["kind"], string> = {
  success: "#22c55e",
  info: "#2563eb",
  warning: "#eab308",
  error: "#ef4444",
};

/** One toast: a timer of the remaining time that stops while the pointer rests on it. */
export function ToastItem(props: { toast: Toast }) {
  let remaining = toastDuration(props.toast);
  let startedAt = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let frame = 0;
  const [barMs, setBarMs] = createSignal(remaining);
  const [running, setRunning] = createSignal(false);
  const [barScale, setBarScale] = createSignal(1);

  const start = () => {
    frame = requestAnimationFrame(() => {
      startedAt = performance.now();
      setBarMs(remaining);
      setRunning(true);
      setBarScale(0);
      timer = setTimeout(() => dismissToast(props.toast.id), remaining);
    });
  };
  const pause = () => {
    cancelAnimationFrame(frame);
    if (timer === undefined) return;
    clearTimeout(timer);
    timer = undefined;
    remaining = Math.max(500, remaining - (performance.now() - startedAt));
    setRunning(false);
    setBarScale(remaining / toastDuration(props.toast));
  };
  onMount(start);
  onCleanup(() => {
    cancelAnimationFrame(frame);
    if (timer !== undefined) clearTimeout(timer);
  });

  const Icon = () => {
    switch (props.toast.kind) {
      case "success": return <CircleCheck size={16} style={{ color: STRIPE.success }} />;
      case "error": return <CircleX size={16} style={{ color: STRIPE.error }} />;
      case "warning": return <TriangleAlert size={16} style={{ color: STRIPE.warning }} />;
      default: return <Info size={16} style={{ color: STRIPE.info }} />;
    }
  };
  return (
    <div
      role={props.toast.kind === "error" ? "alert" : "status"}
      data-testid="toast"
      data-kind={props.toast.kind}
      onMouseEnter={pause}
      onMouseLeave={start}
      class="pointer-events-auto relative w-90 max-w-[calc(100vw-2rem)] overflow-hidden rounded-xl border border-strong bg-elevated py-3 pl-4 pr-9 shadow-popover"
    >
      <span class="absolute left-0 top-0 bottom-0 w-1" style={{ background: STRIPE[props.toast.kind] }} />
      <div class="flex items-start gap-2.5">
        <span class="mt-0.5 shrink-0"><Icon /></span>
        <div class="min-w-0 flex-1">
          <div class="flex items-center gap-2">
            <span class="font-semibold text-primary" data-testid="toast-title">{props.toast.title}</span>
            <Show when={props.toast.line !== undefined}>
              <span class="pill pill-neutral">Line {props.toast.line}, Col {props.toast.column ?? 1}</span>
            </Show>
          </div>
          <Show when={props.toast.message}>
            <p class="mt-0.5 line-clamp-3 break-words text-md text-secondary" title={props.toast.message} data-testid="toast-message">
              {props.toast.message}
            </p>
          </Show>
        </div>
      </div>
      <button class="icon-btn absolute right-1.5 top-1.5" aria-label="Dismiss notification" onClick={() => dismissToast(props.toast.id)}>
        <X size={14} />
      </button>
      <span
        class="absolute bottom-0 left-0 h-0.5 w-full origin-left"
        style={{
          background: STRIPE[props.toast.kind],
          transform: `scaleX(${barScale()})`,
          transition: running() ? `transform ${barMs()}ms linear` : "none",
        }}
      />
    </div>
  );
}
