// A checkbox row of the transfer dialogs: box, name and a muted detail line.

import type { JSX } from "solid-js";
import { Show } from "solid-js";
import * as Checkbox from "@kobalte/core/checkbox";
import { Check } from "lucide-solid";

export function CheckRow(props: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: string;
  detail?: JSX.Element;
  detailTitle?: string;
  testId?: string;
}) {
  return (
    <Checkbox.Root
      class="flex cursor-pointer items-start gap-2.5 rounded-lg px-2 py-1.5 hover:bg-hover"
      checked={props.checked}
      onChange={props.onChange}
      data-testid={props.testId}
    >
      <Checkbox.Input class="peer" />
      <Checkbox.Control class="mt-0.5 flex h-4 w-4 shrink-0 items-center justify-center rounded border border-strong bg-base text-white peer-focus-visible:outline-2 peer-focus-visible:outline-offset-1 peer-focus-visible:outline-focus data-[checked]:border-accent data-[checked]:bg-accent">
        <Checkbox.Indicator>
          <Check size={12} stroke-width={3} />
        </Checkbox.Indicator>
      </Checkbox.Control>
      {/* The label spans the row, so a click anywhere on it ticks the box. */}
      <Checkbox.Label class="min-w-0 flex-1 cursor-pointer">
        <span class="block truncate text-md text-primary">{props.label}</span>
        <Show when={props.detail}>
          <span class="block truncate text-sm text-secondary" title={props.detailTitle}>
            {props.detail}
          </span>
        </Show>
      </Checkbox.Label>
    </Checkbox.Root>
  );
}
