import type { JSX } from "solid-js";
import { Show } from "solid-js";

/** One row of the auth editor: a 150-pixel label column, the control, an optional hint
 *  in small muted text under the control. */
export function AuthRow(props: { label?: string; hint?: JSX.Element; children: JSX.Element; testId?: string }) {
  return (
    <div class="grid grid-cols-[150px_minmax(0,1fr)] items-start gap-x-3" data-testid={props.testId}>
      <div class="pt-2 text-md text-secondary">{props.label}</div>
      <div class="min-w-0">
        <div class="flex min-h-9 min-w-0 items-center gap-2">{props.children}</div>
        <Show when={props.hint}>
          <div class="mt-1 text-sm text-muted">{props.hint}</div>
        </Show>
      </div>
    </div>
  );
}

/** A note in place of a control: the explanation of what a scheme does. */
export function AuthNote(props: { children: JSX.Element }) {
  return (
    <div class="grid grid-cols-[150px_minmax(0,1fr)] gap-x-3">
      <div />
      <p class="text-sm text-secondary">{props.children}</p>
    </div>
  );
}
