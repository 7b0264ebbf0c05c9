// A button that opens a menu (Kobalte): Enter, Space or the arrow keys open it from the
// keyboard; arrow keys move, Enter picks, Escape closes, and focus goes back to the button.

import { For, Show, type JSX } from "solid-js";
import { DropdownMenu } from "@kobalte/core/dropdown-menu";
import type { MenuItem } from "../shell/ContextMenu";

export function MenuButton(props: { label: string; items: MenuItem[]; class?: string; children: JSX.Element }) {
  let picked: (() => void) | undefined;
  return (
    <DropdownMenu gutter={4} placement="bottom-end">
      <DropdownMenu.Trigger class={props.class ?? "icon-btn"} aria-label={props.label} title={props.label}>
        {props.children}
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          aria-label={props.label}
          onCloseAutoFocus={() => {
            const run = picked;
            picked = undefined;
            // A picked item runs once focus is back on the button, so that a dialog it
            // opens returns focus there too.
            if (run) setTimeout(run, 0);
          }}
          class="z-50 max-h-[70vh] min-w-52 overflow-auto rounded-control border border-strong bg-elevated p-1 shadow-popover outline-none"
        >
          <For each={props.items}>
            {(item) =>
              "separator" in item ? (
                <DropdownMenu.Separator class="my-1 h-px border-0 bg-subtle" />
              ) : (
                <DropdownMenu.Item
                  disabled={item.disabled}
                  textValue={item.label}
                  onSelect={() => (picked = item.run)}
                  class="menu-item"
                  classList={{ "text-error": item.danger }}
                >
                  <span>{item.label}</span>
                  <Show when={item.hint}>
                    <span class="text-xs text-muted">{item.hint}</span>
                  </Show>
                </DropdownMenu.Item>
              )
            }
          </For>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu>
  );
}
