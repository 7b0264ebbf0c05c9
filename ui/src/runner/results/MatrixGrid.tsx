// The Matrix tab's grid: a sticky header over 30 px rows, one per kept iteration, whose row
// elements are kept and shown again as it scrolls (see row_pool.ts). A row element is made
// for one column count and writes each iteration it shows into its cells in place: a frame
// of a fast scroll shows every row anew, and a reactive computation per cell is more than
// such a frame can afford. For the same reason a cell's text and a row's label are clipped
// (with an ellipsis) only when they do not fit their box (see text_fit.ts).

import { createEffect, createRenderEffect, createRoot, createSignal, getOwner, onCleanup, onMount, untrack, type Accessor, type JSX } from "solid-js";
import type { DataRunRow } from "../../gen/commands";
import { matrixColumnsInto, outcomeLabel } from "../runner_derive";
import { runnerState, selectCell } from "../runner_store";
import { cellText, cellTitle } from "./matrix_rows";
import { RowPool, type PooledRow } from "./row_pool";
import { DrawnRange, followScrollView } from "./scroll_view";
import { canvasMeasure, TextFit } from "./text_fit";

const ROW_HEIGHT = 30;
const RESULT_CLASS = "rounded px-1.5 text-center text-xs font-semibold";
const CELL_CLASS = "flex h-[22px] min-w-0 items-center justify-between gap-1 rounded px-1.5 text-left text-xs font-medium";
/** Rows drawn above and below the view. */
const OVERSCAN = 14;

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
  let body!: HTMLDivElement;
  const room = new TextRoom();
  const faces = new Set<MatrixRowFace>();
  const makeRow = (columnCount: number, index: number): PooledRow<number> =>
    createRoot((dispose) => {
      const face = new MatrixRowFace(columnCount, props.columns, room);
      faces.add(face);
      onCleanup(() => faces.delete(face));
      const [shown, setShown] = createSignal(props.rows()[index]);
      face.show(shown(), index);
      // Only the selected cell's outline follows the store; the rest is written per row shown.
      createRenderEffect(() => face.outline(shown().index === runnerState.selected?.row ? runnerState.selected.step : null));
      return {
        node: face.node,
        kind: columnCount,
        index,
        show(at: number) {
          const row = props.rows()[at];
          face.show(row, at);
          setShown(row);
        },
        shows: (at: number) => props.rows()[at] === shown(),
        dispose,
      };
    }, owner);
  const pool = new RowPool<number>(
    { get firstChild() { return body.firstChild; }, insertBefore: (n, b) => body.insertBefore(n, b), removeChild: (n) => body.removeChild(n) },
    () => props.columnCount,
    makeRow,
  );
  onCleanup(() => pool.dispose());
  const [margin, askMargin] = createSignal(0);
  const drawn = new DrawnRange(() => askMargin((n) => n + 1));
  onCleanup(() => drawn.dispose());
  createEffect(() => {
    const count = props.rows().length;
    void props.columnCount;
    void margin();
    const { top, height } = view();
    const shownFirst = Math.min(count, Math.floor(top / ROW_HEIGHT));
    const shownEnd = Math.min(count, Math.ceil((top + Math.max(height, 1)) / ROW_HEIGHT));
    const [first, end] = drawn.pick([shownFirst, shownEnd], [Math.max(0, shownFirst - OVERSCAN), Math.min(count, shownEnd + OVERSCAN)]);
    untrack(() => pool.place(first, end, count, document.activeElement));
  });
  const watch = (el: HTMLDivElement) => followScrollView(el, setView, ROW_HEIGHT);
  // The rooms are read once the rows are laid out, and again when the grid's size or the
  // fonts change; each row then decides its clips anew.
  const refit = (fontsChanged: boolean) => {
    if (room.read(body, fontsChanged)) for (const face of faces) face.refit();
  };
  onMount(() => {
    const resized = new ResizeObserver(() => refit(false));
    resized.observe(body);
    const fontsLoaded = () => refit(true);
    document.fonts?.addEventListener("loadingdone", fontsLoaded);
    onCleanup(() => {
      resized.disconnect();
      document.fonts?.removeEventListener("loadingdone", fontsLoaded);
    });
  });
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

const OUTLINE = ["outline", "outline-2", "outline-[var(--accent-primary)]"];
/** A cell's text and a row's label: clipped with an ellipsis, or whole on one line. */
const CELL_TEXT_CLIPPED = "truncate";
const CELL_TEXT_WHOLE = "whitespace-nowrap";
const LABEL_CLIPPED = "truncate text-primary";
const LABEL_WHOLE = "whitespace-nowrap text-primary";

/** The fonts and the room (CSS px) of a cell's text and of a row's label, read from rows in
 *  the document; until they are known, every text is clipped. */
class TextRoom {
  readonly fit = new TextFit(canvasMeasure());
  cellFont = "";
  /** A cell button's content width. */
  cellRoom = 0;
  /** The gap between a cell's text and its duration. */
  cellGap = 0;
  labelFont = "";
  labelRoom = 0;

  /** Reads the rooms from the first row in `body`; answers whether anything changed. */
  read(body: HTMLElement, fontsChanged: boolean): boolean {
    const row = body.querySelector<HTMLElement>('[data-testid="run-matrix-row"]');
    const button = row?.querySelector<HTMLElement>('button[data-testid="run-matrix-cell"]');
    const label = row?.children[1] as HTMLElement | undefined;
    if (!row || !button || !label) return false;
    const cell = getComputedStyle(button);
    const labelStyle = getComputedStyle(label);
    const next = {
      cellFont: cell.font,
      cellRoom: button.clientWidth - parseFloat(cell.paddingLeft) - parseFloat(cell.paddingRight),
      cellGap: parseFloat(cell.columnGap) || 0,
      labelFont: labelStyle.font,
      labelRoom: label.clientWidth,
    };
    if (fontsChanged) this.fit.clear();
    const changed = fontsChanged || (Object.keys(next) as (keyof typeof next)[]).some((key) => this[key] !== next[key]);
    Object.assign(this, next);
    return changed;
  }

  /** Whether a cell's text fits beside its duration (none when null). */
  cellFits(text: string, duration: string | null): boolean {
    const durationWidth = duration === null ? 0 : this.fit.width(duration, this.cellFont);
    if (durationWidth === null) return false;
    return this.fit.fits(text, this.cellFont, this.cellRoom - (duration === null ? 0 : durationWidth + this.cellGap));
  }

  labelFits(text: string): boolean {
    return this.fit.fits(text, this.labelFont, this.labelRoom);
  }
}

/** One cell: a button for the step of its column, or "Not run"; the one in the row at a time. */
interface CellFace {
  button: HTMLButtonElement;
  /** The element that holds the text, clipped or whole. */
  textBox: HTMLSpanElement;
  text: Text;
  /** The duration shown beside the text, null for none. */
  shownDuration: string | null;
  duration: HTMLSpanElement;
  notRun: HTMLSpanElement;
  /** The step index it shows, null for "Not run". */
  step: number | null;
  shownClass: string;
  shownTitle: string;
}

/** A matrix row's elements, made once, and what writes an iteration into them: each text,
 *  title and class is set only when it differs from what the element shows. */
class MatrixRowFace {
  readonly node: HTMLDivElement;
  private readonly number: Text;
  private readonly label: HTMLSpanElement;
  private readonly labelText: Text;
  private readonly result: HTMLSpanElement;
  private readonly resultText: Text;
  private readonly cells: CellFace[] = [];
  /** Per column, the shown row's step for it (-1 for none), written anew for each row. */
  private readonly stepOfColumn: Int32Array;
  private row: DataRunRow | null = null;
  private at = -1;
  private outlined: HTMLButtonElement | null = null;

  constructor(columnCount: number, columns: string, private readonly room: TextRoom) {
    this.stepOfColumn = new Int32Array(columnCount);
    this.node = document.createElement("div");
    this.node.setAttribute("role", "row");
    this.node.className = "runner-virtual-row absolute left-0 top-0 grid w-full items-center gap-2 border-b border-subtle px-3 text-md";
    this.node.setAttribute("data-testid", "run-matrix-row");
    this.node.style.gridTemplateColumns = columns;
    this.node.style.height = `${ROW_HEIGHT}px`;
    const number = this.add("span", "text-muted");
    this.number = number.appendChild(document.createTextNode(""));
    this.label = this.add("span", LABEL_CLIPPED);
    this.labelText = this.label.appendChild(document.createTextNode(""));
    for (let c = 0; c < columnCount; c++) {
      const button = document.createElement("button");
      button.setAttribute("data-testid", "run-matrix-cell");
      const textBox = button.appendChild(document.createElement("span"));
      textBox.className = CELL_TEXT_CLIPPED;
      const text = textBox.appendChild(document.createTextNode(""));
      const duration = document.createElement("span");
      duration.className = "shrink-0 opacity-75";
      const notRun = this.add("span", "text-sm text-muted");
      notRun.setAttribute("data-testid", "run-matrix-cell");
      notRun.textContent = "Not run";
      const cell: CellFace = { button, textBox, text, shownDuration: null, duration, notRun, step: null, shownClass: "", shownTitle: "" };
      button.addEventListener("click", () => {
        if (this.row && cell.step !== null) void selectCell(this.row.index, cell.step);
      });
      this.cells.push(cell);
    }
    this.result = this.add("span", "");
    this.resultText = this.result.appendChild(document.createTextNode(""));
  }

  /** Shows `row`, the grid's row at `at`. */
  show(row: DataRunRow, at: number): void {
    if (at !== this.at) {
      this.at = at;
      this.node.setAttribute("aria-rowindex", String(at + 2));
      this.node.style.top = `${at * ROW_HEIGHT}px`;
    }
    if (row === this.row) return;
    this.row = row;
    setText(this.number, String(row.index + 1));
    setText(this.labelText, row.label);
    this.clipLabel();
    if (this.label.title !== row.label) this.label.title = row.label;
    const steps = matrixColumnsInto(row, this.stepOfColumn);
    for (let c = 0; c < this.cells.length; c++) this.showCell(this.cells[c], steps[c] < 0 ? null : steps[c], row);
    const resultClass = classOf(RESULT_CLASSES, row.outcome, RESULT_CLASS);
    if (this.result.className !== resultClass) this.result.className = resultClass;
    setText(this.resultText, outcomeLabel(row.outcome));
  }

  /** Decides every clip of the shown row again (the rooms changed). */
  refit(): void {
    if (!this.row) return;
    this.clipLabel();
    for (const cell of this.cells) if (cell.step !== null) this.clipText(cell);
  }

  /** Outlines the cell of step `step` of the shown row (none for null). */
  outline(step: number | null): void {
    const cell = step === null ? undefined : this.cells.find((c) => c.step === step);
    const button = cell ? cell.button : null;
    if (button === this.outlined) return;
    this.outlined?.classList.remove(...OUTLINE);
    button?.classList.add(...OUTLINE);
    this.outlined = button;
  }

  private showCell(cell: CellFace, stepIndex: number | null, row: DataRunRow): void {
    const step = stepIndex !== null ? row.steps[stepIndex] : undefined;
    const shown = step ? cell.button : cell.notRun;
    const other = step ? cell.notRun : cell.button;
    if (other.parentNode === this.node) this.node.replaceChild(shown, other);
    cell.step = step ? stepIndex : null;
    if (!step) return;
    const className = classOf(CELL_CLASSES, step.outcome, CELL_CLASS);
    if (cell.shownClass !== className) {
      // The outline, when this button has it, is put back by `outline` once the row is shown.
      cell.button.className = className;
      cell.shownClass = className;
      if (this.outlined === cell.button) this.outlined = null;
    }
    const title = cellTitle(step);
    if (cell.shownTitle !== title) {
      cell.button.title = title;
      cell.shownTitle = title;
    }
    const { text, duration } = cellText(step);
    setText(cell.text, text);
    if (duration) {
      setText(cell.duration.firstChild as Text | null ?? cell.duration.appendChild(document.createTextNode("")), duration);
      if (cell.duration.parentNode !== cell.button) cell.button.appendChild(cell.duration);
    } else if (cell.duration.parentNode === cell.button) {
      cell.button.removeChild(cell.duration);
    }
    cell.shownDuration = duration;
    this.clipText(cell);
  }

  private clipText(cell: CellFace): void {
    const className = this.room.cellFits(cell.text.data, cell.shownDuration) ? CELL_TEXT_WHOLE : CELL_TEXT_CLIPPED;
    if (cell.textBox.className !== className) cell.textBox.className = className;
  }

  private clipLabel(): void {
    const className = this.room.labelFits(this.labelText.data) ? LABEL_WHOLE : LABEL_CLIPPED;
    if (this.label.className !== className) this.label.className = className;
  }

  private add(tag: "span", className: string): HTMLSpanElement {
    const element = this.node.appendChild(document.createElement(tag));
    if (className) element.className = className;
    return element;
  }
}

/** The class texts of a cell and of a row's result by outcome, made once per outcome. */
const CELL_CLASSES = new Map<string, string>();
const RESULT_CLASSES = new Map<string, string>();
function classOf(made: Map<string, string>, outcome: string, rest: string): string {
  let text = made.get(outcome);
  if (text === undefined) {
    text = `runner-cell-${outcome} ${rest}`;
    made.set(outcome, text);
  }
  return text;
}

function setText(node: Text, value: string): void {
  if (node.data !== value) node.data = value;
}
