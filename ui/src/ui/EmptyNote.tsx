import type { JSX } from "solid-js";

/** A quiet centred note for panels with nothing to show. */
export function EmptyNote(props: { children: JSX.Element; testId?: string }) {
  return (
    <div class="flex h-full items-center justify-center p-6 text-center text-md text-secondary" data-testid={props.testId}>
      <div class="max-w-sm">{props.children}</div>
    </div>
  );
}
