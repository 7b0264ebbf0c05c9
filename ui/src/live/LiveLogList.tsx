// The scrolling list of a live log view: only the rows in view and the overscan are drawn,
// in slots kept by position so that a list sliding along a stream reuses its elements;
// rows that may wrap are measured as the browser lays them out; a list that has stopped
// following can offer a button back to the newest row.

import { createEffect, createMemo, Index, on, onCleanup, Show, type Accessor, type JSX } from "solid-js";
import { ArrowDown, Trash2 } from "lucide-solid";
import type { LiveLog } from "./live_log";

export function LiveLogList<T extends object>(props: {
  log: LiveLog<T>;
  /** One row's content; the slot around it is positioned by the list and given other
   *  entries as the list moves, so the row reads them through the accessors. */
  row: (entry: Accessor<T>, selected: Accessor<boolean>) => JSX.Element;
  /** Shown while the list has no rows. */
  empty: string;
  testId: string;
  emptyTestId: string;
  /** Column titles kept at the top of the list, `headHeight` pixels tall. */
  head?: JSX.Element;
  headHeight?: number;
  /** Narrower panes scroll the list sideways rather than squeeze its rows. */
  minWidth?: string;
  /** With a test id, a "Jump to latest" button floats over a list that stopped following. */
  jumpTestId?: string;
}) {
  const log = props.log;
  const options = log.options;
  // Sizes come from the browser's own layout pass: reading them back from script would
  // lay the page out again.
  const viewport = new ResizeObserver((entries) => {
    for (const entry of entries) log.viewed(entry.contentRect.height, props.headHeight ?? 0);
  });
  onCleanup(() => viewport.disconnect());
  const sizes = options.measured
    ? new ResizeObserver((entries) => {
        for (const entry of entries) {
          const height = Math.round(entry.borderBoxSize?.[0]?.blockSize ?? (entry.target as HTMLElement).offsetHeight);
          log.rowDrawn(Number((entry.target as HTMLElement).dataset.row), height);
        }
        log.rowsSettled();
      })
    : null;
  onCleanup(() => sizes?.disconnect());
  // A slot given another row is observed anew, so that the browser reports it once more.
  const measure = (el: HTMLElement, row: () => number) => {
    sizes!.observe(el);
    onCleanup(() => sizes!.unobserve(el));
    createEffect(on(row, () => {
      sizes!.unobserve(el);
      sizes!.observe(el);
    }, { defer: true }));
  };

  return (
    <div class="relative min-h-0 min-w-0 flex-1">
      {/* Contained, so that a list moving along a stream lays out and paints only itself. */}
      <div
        ref={(el) => {
          log.attach(el);
          viewport.observe(el);
        }}
        class="absolute inset-0 overflow-auto"
        style={{ contain: "strict" }}
        onScroll={log.onScroll}
        data-testid={props.testId}
      >
        {props.head}
        <Show when={log.rowCount() > 0} fallback={<p class="p-4 text-md text-secondary" data-testid={props.emptyTestId}>{props.empty}</p>}>
          <div class="relative w-full" style={{ height: `${log.totalHeight()}px`, "min-width": props.minWidth }}>
            <Index each={log.drawnRows()}>
              {(row) => {
                // While the rows move (a trim, a new window) a slot can be asked for a row
                // past the end for a moment: it keeps its entry, and its elements, until
                // it is given its next row.
                let last: T | undefined;
                const entry = createMemo(() => (last = log.entryAt(row()) ?? last));
                return (
                <div
                  class="absolute left-0 top-0 w-full"
                  style={{
                    transform: `translateY(${log.topOf(row())}px)`,
                    height: options.measured ? undefined : `${options.rowHeight}px`,
                    contain: "layout paint style",
                  }}
                  data-row={row()}
                  ref={(el) => {
                    if (options.measured) measure(el, row);
                  }}
                >
                  <Show when={entry()}>
                    {(shown) => props.row(shown, () => log.selected() === shown())}
                  </Show>
                </div>
                );
              }}
            </Index>
          </div>
        </Show>
      </div>
      <Show when={props.jumpTestId && !log.follow.following() && log.rowCount() > 0}>
        <button
          class="btn btn-sm absolute bottom-3 left-1/2 -translate-x-1/2 shadow-raised"
          onClick={() => log.follow.resume()}
          data-testid={props.jumpTestId}
        >
          <ArrowDown size={13} /> Jump to latest
        </button>
      </Show>
    </div>
  );
}

/** The icon button that clears a log (its totals stay). */
export function ClearLogButton(props: { onClear: () => void; disabled: boolean }) {
  return (
    <button class="icon-btn" title="Clear the log (counters are kept)" aria-label="Clear the log" disabled={props.disabled} onClick={() => props.onClear()}>
      <Trash2 size={14} />
    </button>
  );
}
