// A button that opens a menu (Kobalte): Enter, Space or the arrow keys open it from the
// keyboard; arrow keys move, Enter picks, Escape closes, and focus goes back to the button.

import type { JSX } from "solid-js";
import { DropdownMenu } from "@kobalte/core/dropdown-menu";
import { MenuEntries, menuContentClass, pickAfterClose, type MenuItem } from "../shell/ContextMenu";

export function MenuButton(props: { label: string; title?: string; items: MenuItem[]; class?: string; testId?: string; children: JSX.Element }) {
  const picking = pickAfterClose();
  return (
    <DropdownMenu gutter={4} placement="bottom-end">
      <DropdownMenu.Trigger class={props.class ?? "icon-btn"} aria-label={props.label} title={props.title ?? props.label} data-testid={props.testId}>
        {props.children}
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content aria-label={props.label} onCloseAutoFocus={picking.onCloseAutoFocus} class={menuContentClass}>
          <MenuEntries items={props.items} pick={picking.pick} />
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu>
  );
}
