// Context menus on Kobalte: right-click, the context-menu key or Shift+F10 on the
// trigger opens the menu; arrow keys move, letters jump to an item, Enter picks, Escape
// closes, and focus goes back to the trigger.

import { For, Show } from "solid-js";
import { ContextMenu } from "@kobalte/core/context-menu";

export { ContextMenu };

export type MenuItem =
  | { separator: true }
  | { label: string; hint?: string; danger?: boolean; disabled?: boolean; run: () => void };

/** The classes of a menu's floating panel. */
export const menuContentClass =
  "z-50 max-h-[70vh] min-w-52 overflow-auto rounded-control border border-strong bg-elevated p-1 shadow-popover outline-none";

/** Remembers the picked item and runs it once the menu has closed and focus is back
 *  where it was, so that a dialog the item opens returns focus there too. Kobalte moves
 *  focus back right after `onCloseAutoFocus` returns. */
export function pickAfterClose() {
  let picked: (() => void) | undefined;
  return {
    pick: (run: () => void) => (picked = run),
    onCloseAutoFocus: () => {
      const run = picked;
      picked = undefined;
      if (run) setTimeout(run, 0);
    },
  };
}

/** The items of a menu. Context and dropdown menus share Kobalte's menu item and
 *  separator, so both draw their entries here. */
export function MenuEntries(props: { items: MenuItem[]; pick: (run: () => void) => void }) {
  return (
    <For each={props.items}>
      {(item) =>
        "separator" in item ? (
          <ContextMenu.Separator class="my-1 h-px border-0 bg-subtle" />
        ) : (
          <ContextMenu.Item
            disabled={item.disabled}
            textValue={item.label}
            onSelect={() => props.pick(item.run)}
            class="menu-item"
            classList={{ "text-error": item.danger }}
          >
            <span>{item.label}</span>
            <Show when={item.hint}>
              <span class="text-xs text-muted">{item.hint}</span>
            </Show>
          </ContextMenu.Item>
        )
      }
    </For>
  );
}

/** The menu of a `ContextMenu` root, drawn in a portal. */
export function ContextMenuItems(props: { label: string; items: MenuItem[] }) {
  const picking = pickAfterClose();
  return (
    <ContextMenu.Portal>
      <ContextMenu.Content
        aria-label={props.label}
        onCloseAutoFocus={picking.onCloseAutoFocus}
        class={menuContentClass}
      >
        <MenuEntries items={props.items} pick={picking.pick} />
      </ContextMenu.Content>
    </ContextMenu.Portal>
  );
}
