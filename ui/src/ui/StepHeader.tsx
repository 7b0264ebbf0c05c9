import { Show } from "solid-js";

/** A numbered step: the number in a small accent circle, the title, a muted hint. */
export function StepHeader(props: { number: number; title: string; hint?: string }) {
  return (
    <div class="flex items-center gap-2">
      <span class="flex h-5 w-5 shrink-0 items-center justify-center rounded-full bg-accent text-xs font-semibold text-white">{props.number}</span>
      <span class="font-semibold">{props.title}</span>
      <Show when={props.hint}>
        <span class="text-xs text-secondary">{props.hint}</span>
      </Show>
    </div>
  );
}
