// The Matrix tab's grid: a sticky header over 30 px rows, one per kept iteration, whose row
// elements are kept and shown again as it scrolls (see row_pool.ts). A row element is made
// for one column count and changes its cells in place for each iteration it shows.

import { createEffect, createMemo, createRoot, createSignal, getOwner, Index, onCleanup, Show, untrack, type Accessor, type JSX } from "solid-js";
import type { DataRunRow } from "../../gen/commands";
import { matrixColumns, outcomeLabel } from "../runner_derive";
import { runnerState, selectCell } from "../runner_store";
import { cellText, cellTitle } from "./matrix_rows";
import { RowPool, type PooledRow } from "./row_pool";

const ROW_HEIGHT = 30;
const CELL_CLASS = "flex h-[22px] min-w-0 items-center justify-between gap-1 rounded px-1.5 text-left text-xs font-medium";
/** Rows drawn above and below the view. */
const OVERSCAN = 5;

export interface MatrixGridProps {
  rows: Accessor<DataRunRow[]>;
  columnCount: number;
  columns: string;
  minWidth: number;
  header: JSX.Element;
}

export function MatrixGrid(props: MatrixGridProps) {
  const owner = getOwner();
  const [view, setView] = createSignal({ top: 0, height: 0 });
  let scroller!: HTMLDivElement;
  let body!: HTMLDivElement;
  const makeRow = (columnCount: number, index: number): PooledRow<number> =>
    createRoot((dispose) => {
      const [row, setRow] = createSignal(props.rows()[index]);
      const [at, setAt] = createSignal(index);
      const node = (
        <div
          role="row"
          aria-rowindex={at() + 2}
          class="runner-virtual-row absolute left-0 top-0 grid w-full items-center gap-2 border-b border-subtle px-3 text-md"
          data-testid="run-matrix-row"
          style={{ "grid-template-columns": props.columns, height: `${ROW_HEIGHT}px`, transform: `translateY(${at() * ROW_HEIGHT}px)` }}
        >
          <MatrixRowCells row={row} columnCount={columnCount} />
        </div>
      ) as HTMLElement;
      return {
        node,
        kind: columnCount,
        index,
        show(next: number) {
          setRow(() => props.rows()[next]);
          setAt(next);
        },
        shows: (next: number) => props.rows()[next] === row(),
        dispose,
      };
    }, owner);
  const pool = new RowPool<number>(
    { get firstChild() { return body.firstChild; }, insertBefore: (n, b) => body.insertBefore(n, b), removeChild: (n) => body.removeChild(n) },
    () => props.columnCount,
    makeRow,
  );
  onCleanup(() => pool.dispose());
  createEffect(() => {
    const count = props.rows().length;
    void props.columnCount;
    const { top, height } = view();
    const first = Math.max(0, Math.floor(top / ROW_HEIGHT) - OVERSCAN);
    const end = Math.min(count, Math.ceil((top + Math.max(height, 1)) / ROW_HEIGHT) + OVERSCAN);
    untrack(() => pool.place(first, end, count, document.activeElement));
  });
  const watch = (el: HTMLDivElement) => {
    scroller = el;
    const read = () => setView({ top: Math.max(0, scroller.scrollTop - ROW_HEIGHT), height: scroller.clientHeight });
    scroller.addEventListener("scroll", read, { passive: true });
    const resized = new ResizeObserver(read);
    resized.observe(scroller);
    onCleanup(() => {
      scroller.removeEventListener("scroll", read);
      resized.disconnect();
    });
  };
  return (
    <div ref={watch} class="min-h-0 flex-1 overflow-auto" role="grid" aria-label="Matrix" aria-rowcount={props.rows().length + 1} data-testid="run-matrix-grid">
      <div style={{ "min-width": `${props.minWidth}px` }}>
        <div
          role="row"
          class="sticky top-0 z-10 grid items-center gap-2 border-b border-subtle bg-panel px-3 text-xs font-semibold uppercase tracking-wide text-muted"
          style={{ "grid-template-columns": props.columns, height: `${ROW_HEIGHT}px` }}
        >
          {props.header}
        </div>
        <div ref={body} class="relative" style={{ height: `${props.rows().length * ROW_HEIGHT}px` }} />
      </div>
    </div>
  );
}

/** One iteration's cells; the iteration shown changes in place. */
function MatrixRowCells(props: { row: Accessor<DataRunRow>; columnCount: number }) {
  const stepIndices = createMemo(() => matrixColumns(props.row(), props.columnCount));
  const selectedStep = () => (runnerState.selected?.row === props.row().index ? runnerState.selected.step : null);
  return (
    <>
      <span class="text-muted">{props.row().index + 1}</span>
      <span class="truncate text-primary" title={props.row().label}>{props.row().label}</span>
      <Index each={stepIndices()}>
        {(stepIndex) => {
          const step = () => {
            const i = stepIndex();
            return i !== null ? props.row().steps[i] : undefined;
          };
          return (
            <Show when={step()} fallback={<span class="text-sm text-muted" data-testid="run-matrix-cell">Not run</span>}>
              {(shownStep) => {
                const shown = createMemo(() => cellText(shownStep()));
                return (
                  <button
                    class={`runner-cell-${shownStep().outcome} ${CELL_CLASS}${selectedStep() === stepIndex() ? " outline outline-2 outline-[var(--accent-primary)]" : ""}`}
                    title={cellTitle(shownStep())}
                    onClick={() => void selectCell(props.row().index, stepIndex()!)}
                    data-testid="run-matrix-cell"
                  >
                    <span class="truncate">{shown().text}</span>
                    <Show when={shown().duration}>
                      <span class="shrink-0 opacity-75">{shown().duration}</span>
                    </Show>
                  </button>
                );
              }}
            </Show>
          );
        }}
      </Index>
      <span class={`runner-cell-${props.row().outcome} rounded px-1.5 text-center text-xs font-semibold`}>{outcomeLabel(props.row().outcome)}</span>
    </>
  );
}
