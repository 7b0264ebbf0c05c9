// The command palette: a modal dialog (focus kept inside, Escape closes, focus goes back
// where it was) with a search field over a list of commands. Focus stays in the field;
// the arrow keys, Home and End move the highlighted command (Kobalte's list navigation
// with virtual focus), Enter runs it.

import { createEffect, createMemo, createSignal, For, on, Show } from "solid-js";
// The parts are imported one by one: Kobalte's `Dialog` and `AlertDialog` objects share
// one root function, so their `.Content` members overwrite each other.
import * as Dialog from "@kobalte/core/dialog";
import { createListState, createSelectableList } from "@kobalte/core";
import { createFocusReturn } from "../lib/focus_return";
import { matchCommands, paletteCommands, type PaletteCommand } from "./palette_commands";
import { paletteOpen, setPaletteOpen } from "./palette_state";

/** The keys the field hands to the list navigation. */
const LIST_KEYS = new Set(["ArrowDown", "ArrowUp", "PageDown", "PageUp"]);

export function CommandPalette() {
  const focusReturn = createFocusReturn();
  // The chosen command runs once the palette has closed and focus is back where it was.
  let chosen: PaletteCommand | undefined;
  createEffect(on(paletteOpen, (open) => open && focusReturn.remember()));
  return (
    <Dialog.Root open={paletteOpen()} onOpenChange={setPaletteOpen}>
      <Dialog.Portal>
        <Dialog.Overlay class="fixed inset-0 z-40 bg-black/30" />
        <Dialog.Content
          aria-label="Global Command Palette"
          class="fixed left-1/2 top-[12vh] z-50 w-xl max-w-[calc(100vw-2rem)] -translate-x-1/2 overflow-hidden rounded-2xl border border-strong bg-elevated shadow-popover outline-none"
          onOpenAutoFocus={(e) => {
            // The search field takes the focus as the palette opens, in the same turn as
            // the shortcut: keys typed right after it go to the search, never to the field
            // that had the focus before (the dialog's own focus move waits a turn).
            const field = (e.currentTarget as HTMLElement).querySelector<HTMLInputElement>('input[role="combobox"]');
            if (!field) return;
            e.preventDefault();
            field.focus();
          }}
          onCloseAutoFocus={(e) => {
            focusReturn.restore(e);
            const command = chosen;
            chosen = undefined;
            command?.run();
          }}
        >
          <PaletteBody
            onClose={() => setPaletteOpen(false)}
            onRun={(command) => {
              chosen = command;
              setPaletteOpen(false);
            }}
          />
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function PaletteBody(props: { onClose: () => void; onRun: (command: PaletteCommand) => void }) {
  const [query, setQuery] = createSignal("");
  const matches = createMemo(() => matchCommands(paletteCommands(), query()));
  const listState = createListState({
    dataSource: matches,
    getKey: "id",
    getTextValue: "title",
    selectionMode: "none",
  });
  const manager = () => listState.selectionManager();
  let input!: HTMLInputElement;
  let list!: HTMLUListElement;
  const navigation = createSelectableList(
    {
      selectionManager: manager,
      collection: listState.collection,
      shouldUseVirtualFocus: true,
      shouldFocusWrap: true,
      disallowTypeAhead: true,
    },
    () => input,
    () => list,
  );
  // Every new query highlights its first match, so that Enter runs the best one.
  createEffect(on(matches, (found) => manager().setFocusedKey(found[0]?.id)));
  const highlighted = () => manager().focusedKey();
  const optionId = (id: string) => `palette-option-${id}`;
  const run = (command: PaletteCommand) => props.onRun(command);
  return (
    <>
      <div class="flex items-center gap-2 border-b border-subtle p-2">
        <input
          ref={input}
          role="combobox"
          aria-expanded="true"
          aria-controls="palette-options"
          aria-autocomplete="list"
          aria-activedescendant={highlighted() ? optionId(highlighted()!) : undefined}
          aria-label="Search commands"
          class="h-9 min-w-0 flex-1 bg-transparent px-2 text-body outline-none placeholder:text-muted"
          placeholder="Type a command or search (e.g., Theme, New Request, Environment, Proxy)..."
          value={query()}
          onInput={(e) => setQuery(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              const command = matches().find((c) => c.id === highlighted());
              if (command) {
                e.preventDefault();
                run(command);
              }
              return;
            }
            if (LIST_KEYS.has(e.key)) navigation.onKeyDown(e);
          }}
        />
        <button class="kbd" tabIndex={-1} onClick={props.onClose}>
          ESC
        </button>
      </div>
      <ul ref={list} id="palette-options" role="listbox" aria-label="Commands" class="max-h-80 overflow-auto p-1">
        <Show
          when={matches().length}
          fallback={<li class="p-3 text-md text-secondary">No matching commands found for "{query()}"</li>}
        >
          <For each={matches()}>
            {(c) => (
              <li
                id={optionId(c.id)}
                role="option"
                data-key={c.id}
                aria-selected={highlighted() === c.id}
                data-highlighted={highlighted() === c.id ? "" : undefined}
                class="menu-item !h-auto gap-3 !rounded-lg !px-3 py-2"
                onPointerMove={() => manager().setFocusedKey(c.id)}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => run(c)}
              >
                <span class="min-w-0 flex-1 truncate">{c.title}</span>
                <span class="text-xs text-muted">{c.category}</span>
                <Show when={c.hint}>
                  <span class="kbd">{c.hint}</span>
                </Show>
              </li>
            )}
          </For>
        </Show>
      </ul>
    </>
  );
}
