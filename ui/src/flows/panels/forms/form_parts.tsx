// Pieces the node forms share: the field classes, a number input that stores on commit
// and shows what was stored, a check box row and a note.

import type { JSX } from "solid-js";

export const INPUT = "field !h-8 w-full text-sm";
export const MONO_INPUT = "field !h-8 w-full font-mono text-sm";

/** A number field whose text is stored, through `store`, when it is committed; the field
 *  then shows the value stored. */
export function CommitNumber(props: { label: string; value: number; store: (text: string) => number; min: number; testId?: string }) {
  return (
    <input
      type="number"
      class={INPUT}
      min={props.min}
      aria-label={props.label}
      value={props.value}
      data-testid={props.testId}
      onChange={(e) => {
        const stored = props.store(e.currentTarget.value);
        e.currentTarget.value = String(stored);
      }}
    />
  );
}

export function CheckRow(props: { label: string; checked: boolean; onChange: (on: boolean) => void }) {
  return (
    <label class="flex items-start gap-2 text-sm">
      <input type="checkbox" class="mt-0.5 h-3.5 w-3.5 accent-accent" checked={props.checked} onChange={(e) => props.onChange(e.currentTarget.checked)} />
      <span>{props.label}</span>
    </label>
  );
}

export function Note(props: { children: JSX.Element }) {
  return <p class="rounded-control bg-tertiary px-2.5 py-2 text-xs text-secondary">{props.children}</p>;
}

export function Code(props: { children: JSX.Element }) {
  return <code class="font-mono text-[11px] text-primary">{props.children}</code>;
}
