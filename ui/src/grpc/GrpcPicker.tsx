// A Kobalte select for the service and method pickers: one option per choice, or a single
// disabled placeholder when there is nothing to choose from.

import { ChevronDown } from "lucide-solid";
import * as Select from "@kobalte/core/select";

export interface PickerChoice {
  value: string;
  label: string;
}

export function GrpcPicker(props: {
  label: string;
  choices: PickerChoice[];
  value: string;
  /** Shown, disabled, when there are no choices. */
  placeholder: string;
  title?: string;
  class: string;
  testId: string;
  onChoose: (value: string) => void;
}) {
  const empty = () => props.choices.length === 0;
  const options = (): PickerChoice[] => (empty() ? [{ value: "", label: props.placeholder }] : props.choices);
  const selected = () => options().find((c) => c.value === props.value) ?? (empty() ? options()[0] : null);
  return (
    <Select.Root<PickerChoice>
      options={options()}
      optionValue="value"
      optionTextValue="label"
      value={selected()}
      disabled={empty()}
      // The list swaps its options when the services load, and the select may then report
      // the placeholder as chosen: only a real choice that differs counts.
      onChange={(choice) => {
        if (choice && choice.value !== props.value && props.choices.some((c) => c.value === choice.value)) props.onChoose(choice.value);
      }}
      placeholder={props.placeholder}
      class={`min-w-0 ${props.class}`}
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
        title={props.title}
        data-testid={props.testId}
        data-value={props.value}
        class="field flex !h-8 w-full min-w-0 items-center gap-1.5 text-left text-md text-primary outline-none focus-visible:ring-2 focus-visible:ring-focus disabled:opacity-60"
      >
        <Select.Value<PickerChoice> class="min-w-0 flex-1 truncate">{(state) => state.selectedOption().label}</Select.Value>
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
