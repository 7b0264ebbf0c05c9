// A labelled Kobalte select over plain (value, label) choices, as the load-test form uses it.

import { ChevronDown } from "lucide-solid";
import * as Select from "@kobalte/core/select";

export interface LoadChoice {
  value: string;
  label: string;
}

// The select keeps its options by key, and an empty key reads as no choice at all; the
// empty value ("none", "whole collection", "active environment") gets a key of its own.
const EMPTY_KEY = "\u0000empty";
const keyOf = (value: string) => (value === "" ? EMPTY_KEY : value);
const valueOf = (key: string) => (key === EMPTY_KEY ? "" : key);

interface KeyedChoice {
  key: string;
  label: string;
}

export function LoadSelect(props: {
  label: string;
  choices: LoadChoice[];
  value: string;
  onChange: (value: string) => void;
  class?: string;
  testId?: string;
  disabled?: boolean;
}) {
  const keyed = (): KeyedChoice[] => props.choices.map((c) => ({ key: keyOf(c.value), label: c.label }));
  const selected = () => keyed().find((c) => c.key === keyOf(props.value)) ?? keyed()[0] ?? null;
  return (
    <Select.Root<KeyedChoice>
      options={keyed()}
      optionValue="key"
      optionTextValue="label"
      value={selected()}
      disabled={props.disabled}
      onChange={(choice) => {
        if (choice) props.onChange(valueOf(choice.key));
      }}
      gutter={4}
      sameWidth={false}
      itemComponent={(item) => (
        <Select.Item item={item.item} class="menu-item" data-value={valueOf(item.item.rawValue.key)}>
          <Select.ItemLabel class="truncate">{item.item.rawValue.label}</Select.ItemLabel>
        </Select.Item>
      )}
    >
      <Select.Trigger
        aria-label={props.label}
        data-testid={props.testId}
        data-value={props.value}
        class={`field flex min-w-0 items-center gap-1.5 text-left ${props.class ?? ""}`}
      >
        <Select.Value<KeyedChoice> class="min-w-0 flex-1 truncate">{(state) => state.selectedOption().label}</Select.Value>
        <Select.Icon class="shrink-0 text-muted">
          <ChevronDown size={12} stroke-width={2.5} />
        </Select.Icon>
      </Select.Trigger>
      <Select.Portal>
        <Select.Content class="z-50 min-w-48 rounded-control border border-strong bg-elevated p-1 shadow-popover outline-none">
          <Select.Listbox class="max-h-80 overflow-auto outline-none" />
        </Select.Content>
      </Select.Portal>
    </Select.Root>
  );
}
