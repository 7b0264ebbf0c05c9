import type { JSX } from "solid-js";
import { Show } from "solid-js";

/** A labelled form row: the label, the control, and a muted hint below it. A group, not a
 *  label element: a label would send its clicks to the first of several controls. */
export function Field(props: { label: string; hint?: string; children: JSX.Element }) {
  return (
    <div class="flex flex-col gap-1 text-sm" role="group" aria-label={props.label}>
      <span class="font-medium">{props.label}</span>
      {props.children}
      <Show when={props.hint}>
        <span class="text-xs text-secondary">{props.hint}</span>
      </Show>
    </div>
  );
}
