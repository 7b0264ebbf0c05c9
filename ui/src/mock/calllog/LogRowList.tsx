// A focusable list of log rows, 32 px each, of which only those in view (and twelve more)
// exist. Arrow Down and Arrow Up select the next or previous row and keep it in view.

import { For, Show, type JSX } from "solid-js";
import { createVirtualizer } from "@tanstack/solid-virtual";
import type { ChaosLogEntry } from "../../gen/commands";
import { steppedIndex } from "./log_format";

export const LOG_ROW_PX = 32;

export function LogRowList(props: {
  rows: readonly ChaosLogEntry[];
  selectedId: string | null;
  onSelect: (id: string) => void;
  row: (entry: ChaosLogEntry) => JSX.Element;
  label: string;
  testId?: string;
  class?: string;
}) {
  let scroller!: HTMLDivElement;
  const virtualizer = createVirtualizer({
    get count() {
      return props.rows.length;
    },
    getScrollElement: () => scroller,
    estimateSize: () => LOG_ROW_PX,
    overscan: 12,
  });
  const onKey = (event: KeyboardEvent) => {
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
    event.preventDefault();
    const ids = props.rows.map((r) => r.id);
    const index = steppedIndex(ids, props.selectedId, event.key === "ArrowDown" ? 1 : -1);
    if (index < 0) return;
    props.onSelect(ids[index]);
    virtualizer.scrollToIndex(index, { align: "auto" });
  };
  return (
    <div
      ref={scroller}
      tabIndex={0}
      role="listbox"
      aria-label={props.label}
      class={`min-h-0 flex-1 overflow-auto outline-none focus-visible:ring-1 focus-visible:ring-[var(--border-focus-ring)] ${props.class ?? ""}`}
      onKeyDown={onKey}
      data-testid={props.testId}
    >
      <div class="relative w-full" style={{ height: `${virtualizer.getTotalSize()}px` }}>
        <For each={virtualizer.getVirtualItems()}>
          {(item) => (
            <div class="absolute left-0 top-0 w-full" style={{ height: `${LOG_ROW_PX}px`, transform: `translateY(${item.start}px)` }}>
              <Show when={props.rows[item.index]} keyed>
                {(entry) => props.row(entry)}
              </Show>
            </div>
          )}
        </For>
      </div>
    </div>
  );
}
