import type { JSX } from "solid-js";

/** A panel's centred empty state: an icon in a soft square, a title and a line of help. */
export function EmptyState(props: { icon: JSX.Element; title: string; children: JSX.Element; testId?: string }) {
  return (
    <div class="flex h-full flex-col items-center justify-center gap-2 p-6 text-center" data-testid={props.testId}>
      <div class="flex h-12 w-12 items-center justify-center rounded-2xl bg-tertiary text-muted">{props.icon}</div>
      <p class="text-body font-semibold text-primary">{props.title}</p>
      <p class="max-w-md text-md text-secondary">{props.children}</p>
    </div>
  );
}
