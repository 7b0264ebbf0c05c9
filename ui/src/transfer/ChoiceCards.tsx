// A radio group drawn as cards: a label (with an optional muted note) and a hint each.

import { For, Show } from "solid-js";
import * as RadioGroup from "@kobalte/core/radio-group";
import type { Card } from "./export_choices";

export function ChoiceCards<T extends string>(props: {
  label: string;
  cards: readonly Card<T>[];
  value: T;
  onChange: (value: T) => void;
  columns: 2 | 3;
}) {
  return (
    <RadioGroup.Root
      aria-label={props.label}
      value={props.value}
      onChange={(v) => props.onChange(v as T)}
      class="grid gap-2"
      classList={{ "grid-cols-2": props.columns === 2, "grid-cols-3": props.columns === 3 }}
    >
      <For each={props.cards}>
        {(card) => (
          <RadioGroup.Item
            value={card.id}
            class="relative rounded-xl border border-subtle bg-base px-3 py-2 hover:border-strong data-[checked]:border-accent data-[checked]:bg-[var(--badge-blue-bg)]/30"
          >
            <RadioGroup.ItemInput class="peer" />
            {/* The label covers the whole card, so a click anywhere on it chooses it. */}
            <RadioGroup.ItemLabel class="flex cursor-pointer flex-col gap-1">
              <span class="flex items-center gap-2">
                <RadioGroup.ItemControl class="flex h-3.5 w-3.5 shrink-0 items-center justify-center rounded-full border border-strong peer-focus-visible:outline-2 peer-focus-visible:outline-offset-1 peer-focus-visible:outline-focus data-[checked]:border-accent">
                  <RadioGroup.ItemIndicator class="h-2 w-2 rounded-full bg-accent" />
                </RadioGroup.ItemControl>
                <span class="text-md font-medium text-primary">
                  {card.label}
                  <Show when={card.note}>
                    <span class="font-normal text-muted">{card.note}</span>
                  </Show>
                </span>
              </span>
              <span class="text-sm leading-snug text-secondary">{card.hint}</span>
            </RadioGroup.ItemLabel>
          </RadioGroup.Item>
        )}
      </For>
    </RadioGroup.Root>
  );
}
