// A labelled Kobalte select over plain (value, label) choices, as the load-test form uses it.

import { ChevronDown } from "lucide-solid";
import * as Select from "@kobalte/core/select";

export interface LoadChoice {
  value: string;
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
  const selected = () => props.choices.find((c) => c.value === props.value) ?? props.choices[0] ?? null;
  return (
    <Select.Root<LoadChoice>
      options={props.choices}
      optionValue="value"
      optionTextValue="label"
      value={selected()}
      disabled={props.disabled}
      onChange={(choice) => {
        if (choice) props.onChange(choice.value);
      }}
      gutter={4}
      sameWidth={false}
      itemComponent={(item) => (
        <Select.Item item={item.item} class="menu-item" data-value={item.item.rawValue.value}>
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
        <Select.Value<LoadChoice> class="min-w-0 flex-1 truncate">{(state) => state.selectedOption().label}</Select.Value>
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
