import { For, Show, type JSX } from "solid-js";
import { createVirtualizer } from "@tanstack/solid-virtual";

/** A scrolling list whose rows take the height their content needs: only the rows in
 *  view plus `overscan` exist, each measured once drawn (and again when it resizes);
 *  `estimate` (px) places the rows not yet drawn. */
export function MeasuredList<T>(props: {
  items: readonly T[];
  estimate: number;
  overscan: number;
  row: (item: T, index: number) => JSX.Element;
  testId?: string;
  class?: string;
}) {
  let scroller!: HTMLDivElement;
  const virtualizer = createVirtualizer({
    get count() {
      return props.items.length;
    },
    getScrollElement: () => scroller,
    estimateSize: () => props.estimate,
    overscan: props.overscan,
  });
  return (
    <div ref={scroller} class={`min-h-0 flex-1 overflow-auto ${props.class ?? ""}`} data-testid={props.testId}>
      <div class="relative w-full" style={{ height: `${virtualizer.getTotalSize()}px` }}>
        <For each={virtualizer.getVirtualItems()}>
          {(item) => (
            <div
              class="absolute left-0 top-0 w-full"
              style={{ transform: `translateY(${item.start}px)` }}
              data-index={item.index}
              ref={(el) => queueMicrotask(() => el.isConnected && virtualizer.measureElement(el))}
            >
              {/* A shrunken list can briefly still be asked for rows past its end. */}
              <Show when={item.index < props.items.length}>{props.row(props.items[item.index], item.index)}</Show>
            </div>
          )}
        </For>
      </div>
    </div>
  );
}
