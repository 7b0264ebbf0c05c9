import { For, onCleanup, onMount, Show, type JSX } from "solid-js";
import { Portal } from "solid-js/web";

export type MenuItem =
  | { separator: true }
  | { label: string; hint?: string; danger?: boolean; disabled?: boolean; run: () => void };

/** A small menu at a point; closes on a pick, a click elsewhere or Escape. */
export function ContextMenu(props: { x: number; y: number; label: string; items: MenuItem[]; onClose: () => void }): JSX.Element {
  let menu!: HTMLDivElement;
  const away = (e: MouseEvent) => {
    if (!menu.contains(e.target as Node)) props.onClose();
  };
  const key = (e: KeyboardEvent) => {
    if (e.key === "Escape") props.onClose();
  };
  onMount(() => {
    document.addEventListener("mousedown", away, true);
    document.addEventListener("keydown", key, true);
    const rect = menu.getBoundingClientRect();
    if (rect.right > window.innerWidth) menu.style.left = `${Math.max(4, window.innerWidth - rect.width - 4)}px`;
    if (rect.bottom > window.innerHeight) menu.style.top = `${Math.max(4, window.innerHeight - rect.height - 4)}px`;
  });
  onCleanup(() => {
    document.removeEventListener("mousedown", away, true);
    document.removeEventListener("keydown", key, true);
  });
  return (
    <Portal>
      <div
        ref={menu}
        role="menu"
        aria-label={props.label}
        class="fixed z-50 max-h-[70vh] min-w-[200px] overflow-auto rounded-control border border-strong bg-elevated p-1 shadow-popover"
        style={{ left: `${props.x}px`, top: `${props.y}px` }}
      >
        <For each={props.items}>
          {(item) => (
            <Show when={!("separator" in item)} fallback={<div class="my-1 h-px bg-subtle" />}>
              {(() => {
                const entry = item as Exclude<MenuItem, { separator: true }>;
                return (
                  <button
                    role="menuitem"
                    disabled={entry.disabled}
                    class="flex h-7 w-full items-center justify-between gap-6 rounded-md px-2 text-left text-md hover:bg-hover disabled:cursor-default disabled:opacity-40 disabled:hover:bg-transparent"
                    classList={{ "text-error": entry.danger }}
                    onClick={() => {
                      props.onClose();
                      entry.run();
                    }}
                  >
                    <span>{entry.label}</span>
                    <Show when={entry.hint}>
                      <span class="text-xs text-muted">{entry.hint}</span>
                    </Show>
                  </button>
                );
              })()}
            </Show>
          )}
        </For>
      </div>
    </Portal>
  );
}
