import { For, type JSX } from "solid-js";
import { createVirtualizer } from "@tanstack/solid-virtual";

/** A scrolling list of fixed-height rows; only the rows in view plus `overscan` exist. */
export function VirtualRows(props: { count: number; rowHeight: number; overscan: number; testId?: string; class?: string; row: (index: number) => JSX.Element }) {
  let scroller!: HTMLDivElement;
  const virtualizer = createVirtualizer({
    get count() {
      return props.count;
    },
    getScrollElement: () => scroller,
    estimateSize: () => props.rowHeight,
    overscan: props.overscan,
  });
  return (
    <div ref={scroller} class={`relative min-h-0 flex-1 overflow-auto ${props.class ?? ""}`} data-testid={props.testId}>
      <div class="relative min-w-full" style={{ height: `${virtualizer.getTotalSize()}px` }}>
        <For each={virtualizer.getVirtualItems()}>
          {(item) => (
            <div class="absolute left-0 min-w-full" style={{ top: `${item.start}px`, height: `${props.rowHeight}px` }}>
              {props.row(item.index)}
            </div>
          )}
        </For>
      </div>
    </div>
  );
}
