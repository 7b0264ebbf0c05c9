// Context menus on Kobalte: right-click, the context-menu key or Shift+F10 on the
// trigger opens the menu; arrow keys move, letters jump to an item, Enter picks, Escape
// closes, and focus goes back to the trigger.

import { For, Show, type JSX } from "solid-js";
import { ContextMenu } from "@kobalte/core/context-menu";
import { Check, ChevronRight } from "lucide-solid";

export { ContextMenu };

export interface ActionItem {
  label: string;
  hint?: string;
  danger?: boolean;
  disabled?: boolean;
  /** Drawn as a checkable item, with a mark while true. */
  checked?: boolean;
  /** Indentation steps of 12 px (destinations in a tree). */
  indent?: number;
  bold?: boolean;
  icon?: () => JSX.Element;
  run: () => void;
}

export interface SubmenuItem {
  label: string;
  submenu: MenuItem[];
  /** Shown, disabled, when the submenu has no items. */
  empty?: string;
}

export type MenuItem = { separator: true } | ActionItem | SubmenuItem;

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
        ) : "submenu" in item ? (
          <Submenu item={item} pick={props.pick} />
        ) : item.checked !== undefined ? (
          <ContextMenu.CheckboxItem
            checked={item.checked}
            closeOnSelect
            textValue={item.label}
            onChange={() => props.pick(item.run)}
            class="menu-item !justify-start !gap-2"
          >
            <span class="flex w-4 shrink-0 justify-center">
              <ContextMenu.ItemIndicator>
                <Check size={13} />
              </ContextMenu.ItemIndicator>
            </span>
            <span>{item.label}</span>
          </ContextMenu.CheckboxItem>
        ) : (
          <ContextMenu.Item
            disabled={item.disabled}
            textValue={item.label}
            onSelect={() => props.pick(item.run)}
            class="menu-item"
            classList={{ "text-error": item.danger, "font-semibold": item.bold }}
          >
            <span class="flex min-w-0 items-center gap-1.5" style={item.indent ? { "padding-left": `${item.indent * 12}px` } : undefined}>
              <Show when={item.icon}>{(icon) => <span class="flex shrink-0 text-muted">{icon()()}</span>}</Show>
              <span class="truncate">{item.label}</span>
            </span>
            <Show when={item.hint}>
              <span class="text-xs text-muted">{item.hint}</span>
            </Show>
          </ContextMenu.Item>
        )
      }
    </For>
  );
}

/** A submenu: opens to the side on hover, ArrowRight or Enter; ArrowLeft goes back. */
function Submenu(props: { item: SubmenuItem; pick: (run: () => void) => void }) {
  return (
    <ContextMenu.Sub overlap gutter={4}>
      <ContextMenu.SubTrigger class="menu-item" textValue={props.item.label}>
        <span>{props.item.label}</span>
        <ChevronRight size={13} class="text-muted" />
      </ContextMenu.SubTrigger>
      <ContextMenu.Portal>
        <ContextMenu.SubContent class={menuContentClass} aria-label={props.item.label}>
          <Show
            when={props.item.submenu.length > 0}
            fallback={
              <ContextMenu.Item disabled class="menu-item text-muted" textValue={props.item.empty ?? ""}>
                {props.item.empty}
              </ContextMenu.Item>
            }
          >
            <MenuEntries items={props.item.submenu} pick={props.pick} />
          </Show>
        </ContextMenu.SubContent>
      </ContextMenu.Portal>
    </ContextMenu.Sub>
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
