// The environment switchers (top bar and status bar): a Kobalte select. Arrow keys or
// type-ahead on the closed button pick an environment; the open list takes arrow keys,
// Enter and Escape, and focus goes back to the button. The button shows the engine's
// active environment; a choice asks the engine, which answers with its new state.

import { ChevronDown } from "lucide-solid";
import * as Select from "@kobalte/core/select";

export interface EnvironmentChoice {
  id: string;
  label: string;
}

export function EnvironmentSelect(props: {
  ariaLabel: string;
  choices: EnvironmentChoice[];
  activeId: string | undefined;
  placeholder: string;
  class: string;
  onChoose: (id: string) => void;
}) {
  const selected = () => props.choices.find((c) => c.id === props.activeId) ?? null;
  return (
    <Select.Root<EnvironmentChoice>
      options={props.choices}
      optionValue="id"
      optionTextValue="label"
      value={selected()}
      onChange={(choice) => {
        if (choice && choice.id !== props.activeId) props.onChoose(choice.id);
      }}
      placeholder={props.placeholder}
      gutter={4}
      sameWidth={false}
      itemComponent={(item) => (
        <Select.Item item={item.item} class="menu-item" data-env-id={item.item.rawValue.id}>
          <Select.ItemLabel class="truncate">{item.item.rawValue.label}</Select.ItemLabel>
        </Select.Item>
      )}
    >
      <Select.Trigger
        aria-label={props.ariaLabel}
        data-env-id={props.activeId ?? ""}
        class={`flex min-w-0 items-center gap-1.5 text-left text-primary outline-none focus-visible:ring-2 focus-visible:ring-focus ${props.class}`}
      >
        <Select.Value<EnvironmentChoice> class="min-w-0 flex-1 truncate">{(state) => state.selectedOption().label}</Select.Value>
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
