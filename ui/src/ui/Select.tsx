// A Kobalte select over plain (value, label) choices: the gRPC service and method pickers,
// the load-test form and the environment switchers. Arrow keys or type-ahead on the closed
// button pick a choice; the open list takes arrow keys, Enter and Escape, and focus goes
// back to the button.

import { ChevronDown } from "lucide-solid";
import * as Kobalte from "@kobalte/core/select";

export interface SelectChoice {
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

export function Select(props: {
  label: string;
  choices: SelectChoice[];
  /** The chosen value; one that no choice has shows the placeholder, or without one the first choice. */
  value: string | undefined;
  /** Called with a choice that differs from `value`, never with the placeholder. */
  onChange: (value: string) => void;
  placeholder?: string;
  /** Classes of the root element. */
  class?: string;
  /** Classes of the button, beside its flex layout. */
  triggerClass: string;
  title?: string;
  testId?: string;
  disabled?: boolean;
  /** The data attribute (`data-<name>`) that carries the value on the button and on each item. */
  valueAttribute?: string;
}) {
  const keyed = (): KeyedChoice[] => props.choices.map((c) => ({ key: keyOf(c.value), label: c.label }));
  const selected = () => {
    const match = props.value === undefined ? undefined : keyed().find((c) => c.key === keyOf(props.value ?? ""));
    return match ?? (props.placeholder === undefined ? (keyed()[0] ?? null) : null);
  };
  const attribute = () => `data-${props.valueAttribute ?? "value"}`;
  return (
    <Kobalte.Root<KeyedChoice>
      options={keyed()}
      optionValue="key"
      optionTextValue="label"
      value={selected()}
      disabled={props.disabled}
      // The list may swap its options (services that load) and then report a choice that
      // is gone or unchanged: only a present choice that differs counts.
      onChange={(choice) => {
        if (!choice) return;
        const value = valueOf(choice.key);
        if (value !== props.value && props.choices.some((c) => c.value === value)) props.onChange(value);
      }}
      placeholder={props.placeholder}
      class={props.class}
      gutter={4}
      sameWidth={false}
      itemComponent={(item) => (
        <Kobalte.Item item={item.item} class="menu-item" {...{ [attribute()]: valueOf(item.item.rawValue.key) }}>
          <Kobalte.ItemLabel class="truncate">{item.item.rawValue.label}</Kobalte.ItemLabel>
        </Kobalte.Item>
      )}
    >
      <Kobalte.Trigger
        aria-label={props.label}
        title={props.title}
        data-testid={props.testId}
        {...{ [attribute()]: props.value ?? "" }}
        class={`flex min-w-0 items-center gap-1.5 text-left ${props.triggerClass}`}
      >
        <Kobalte.Value<KeyedChoice> class="min-w-0 flex-1 truncate">{(state) => state.selectedOption().label}</Kobalte.Value>
        <Kobalte.Icon class="shrink-0 text-muted">
          <ChevronDown size={12} stroke-width={2.5} />
        </Kobalte.Icon>
      </Kobalte.Trigger>
      <Kobalte.Portal>
        <Kobalte.Content class="z-50 min-w-48 rounded-control border border-strong bg-elevated p-1 shadow-popover outline-none">
          <Kobalte.Listbox class="max-h-80 overflow-auto outline-none" />
        </Kobalte.Content>
      </Kobalte.Portal>
    </Kobalte.Root>
  );
}
