// A virtual grid of fixed-height rows under a sticky header: only the visible rows and a
// margin exist, each placed by its offset; the body is as high as all rows together.

import { For, type JSX } from "solid-js";
import { createVirtualizer } from "@tanstack/solid-virtual";

export interface VirtualGridProps {
  count: number;
  rowHeight: number;
  overscan: number;
  columns: string;
  minWidth: number;
  header: JSX.Element;
  row: (index: number) => JSX.Element;
  label: string;
  testId?: string;
  /** Makes rows clickable (and Enter-able); the row's test id goes with it. */
  onRowClick?: (index: number) => void;
  rowTestId?: string;
}

export function VirtualGrid(props: VirtualGridProps) {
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
    <div ref={scroller} class="min-h-0 flex-1 overflow-auto" role="grid" aria-label={props.label} aria-rowcount={props.count + 1} data-testid={props.testId}>
      <div style={{ "min-width": `${props.minWidth}px` }}>
        <div
          role="row"
          class="sticky top-0 z-10 grid items-center gap-2 border-b border-subtle bg-panel px-3 text-xs font-semibold uppercase tracking-wide text-muted"
          style={{ "grid-template-columns": props.columns, height: "30px" }}
        >
          {props.header}
        </div>
        <div class="relative" style={{ height: `${virtualizer.getTotalSize()}px` }}>
          <For each={virtualizer.getVirtualItems()}>
            {(v) => (
              <div
                role="row"
                aria-rowindex={v.index + 2}
                class="runner-virtual-row absolute left-0 top-0 grid w-full items-center gap-2 border-b border-subtle px-3 text-md"
                classList={{ "cursor-pointer hover:bg-hover": !!props.onRowClick }}
                tabIndex={props.onRowClick ? 0 : undefined}
                data-testid={props.rowTestId}
                onClick={() => props.onRowClick?.(v.index)}
                onKeyDown={(e) => {
                  if (e.key === "Enter" && props.onRowClick) props.onRowClick(v.index);
                }}
                style={{ "grid-template-columns": props.columns, height: `${props.rowHeight}px`, transform: `translateY(${v.start}px)` }}
              >
                {props.row(v.index)}
              </div>
            )}
          </For>
        </div>
      </div>
    </div>
  );
}
