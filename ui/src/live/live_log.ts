// The working parts every live log view shares, whatever its entries and its look: the
// rows it shows (every kept entry, or those its filter passes, scanned incrementally), the
// selected entry, the window of rows drawn around the view, following the newest row, the
// drawn heights of rows that may wrap, and a clock that ticks every second.

import { createEffect, createMemo, createSignal, on, onCleanup, type Accessor } from "solid-js";
import { createFollowScroll } from "./follow_scroll";
import { LogFilterIndex, type LogSource, type RowFilter } from "./log_filter_index";
import { RowPlacement } from "./row_placement";

/** What a log view reads of a session. */
export interface LiveLogSession<T> {
  log: LogSource<T> & { version: Accessor<number> };
  clear(): void;
}

export interface LiveLogOptions<T> {
  session: () => LiveLogSession<T> | undefined;
  /** The view's filter, or null while it shows every entry. */
  filter: () => RowFilter<T> | null;
  /** A row's height in pixels; with `measured`, the estimate before any row is drawn. */
  rowHeight: number;
  /** Rows drawn beyond each edge of the view. */
  overscan: number;
  /** Rows may wrap: each is measured as it is drawn. */
  measured?: boolean;
  /** Selecting or deselecting an entry keeps a following list at its end (its details
   *  open next to the list and take room from it). */
  followOnSelect?: boolean;
  /** Whether a list scrolled back to its end follows again (always, by default). */
  followResumes?: () => boolean;
}

export type LiveLog<T extends object> = ReturnType<typeof createLiveLog<T>>;

/** A list follows while it is at most this many rows from its bottom. */
const FOLLOW_SLACK_ROWS = 1.5;

/** The rows of one pass over the log: the model they were counted on and, while a filter
 *  is on, the absolute indices of the entries it passes. */
interface RowsPass<T> {
  model: LiveLogSession<T> | undefined;
  indices: readonly number[] | null;
  count: number;
  /** The log's epoch and the filter's key: passes alike in model, epoch and key (and not
   *  scanned anew) only add rows, which are placed by appending. */
  epoch: number;
  key: string | null;
}

const sameRows = (a: number[], b: number[]) => a.length === b.length && a[0] === b[0];

/** The value seen most often (the later on a tie), or null for none. */
function mode(values: readonly number[]): number | null {
  const seen = new Map<number, number>();
  let best: number | null = null;
  for (const v of values) {
    seen.set(v, (seen.get(v) ?? 0) + 1);
    if (best === null || seen.get(v)! >= seen.get(best)!) best = v;
  }
  return best;
}

export function createLiveLog<T extends object>(options: LiveLogOptions<T>) {
  const [selected, setSelected] = createSignal<T | null>(null);
  createEffect(on(options.session, () => setSelected(null), { defer: true }));
  const [now, setNow] = createSignal(Date.now());
  const tick = setInterval(() => setNow(Date.now()), 1000);
  onCleanup(() => clearInterval(tick));

  // A measured list keeps the drawn height of each retained entry, in step with the
  // log's entries (0: not drawn yet); entries never drawn are taken to be as tall as the
  // rows drawn last (the commonest height among them), so a stream of alike rows is
  // placed right before its rows are measured.
  let drawn: number[] = [];
  let drawnFor: { model: unknown; base: number } = { model: undefined, base: 0 };
  const alignDrawn = (model: LiveLogSession<T> | undefined) => {
    const log = model?.log;
    if (model !== drawnFor.model || !log) drawn = [];
    else if (log.base !== drawnFor.base) drawn.splice(0, log.base - drawnFor.base);
    drawnFor = { model, base: log?.base ?? 0 };
    // Filled up front, so that the list stays a dense array of small numbers.
    for (let i = drawn.length, n = log?.entries.length ?? 0; i < n; i++) drawn.push(0);
  };
  let typical: number | null = null;
  let shown: RowsPass<T> = { model: undefined, indices: null, count: 0, epoch: 0, key: null };
  /** Where a row of the latest pass stands among the log's retained entries. */
  const positionOf = (row: number): number => (shown.indices ? (shown.indices[row] ?? -1) - drawnFor.base : row);
  const heightOf = (row: number): number =>
    options.measured ? drawn[positionOf(row)] || (typical ?? options.rowHeight) : options.rowHeight;

  const index = new LogFilterIndex<T>();
  const placement = new RowPlacement();
  // One pass per change of the log, the model or the filter; everything else reads it.
  const pass = createMemo<RowsPass<T>>(() => {
    const model = options.session();
    model?.log.version();
    const rowFilter = model ? options.filter() : null;
    const indices = model && rowFilter ? index.update(model, model.log, rowFilter) : null;
    if (options.measured) alignDrawn(model);
    const count = indices ? indices.length : (model?.log.entries.length ?? 0);
    const epoch = model?.log.epoch ?? 0;
    const key = rowFilter?.key ?? null;
    const grows = !!model && !rowFilter?.rescan && model === shown.model && epoch === shown.epoch && key === shown.key && count >= shown.count;
    shown = { model, indices, count, epoch, key };
    if (grows) placement.append(count, heightOf);
    else placement.reset(count, heightOf);
    return shown;
  });
  const entryOf = (p: RowsPass<T>, row: number): T | undefined =>
    p.indices ? p.model?.log.entries[(p.indices[row] ?? -1) - p.model.log.base] : p.model?.log.entries[row];
  const rowCount = () => pass().count;

  // The window of rows drawn follows the scroll offset and the scroller's height.
  let scroller: HTMLElement | undefined;
  let rowsTop = 0;
  const [offset, setOffset] = createSignal(0);
  const [viewHeight, setViewHeight] = createSignal(0);
  const [placed, setPlaced] = createSignal(0);
  const drawnRows = createMemo(
    () => {
      const count = pass().count;
      placed();
      if (count === 0) return [];
      // As many rows as fit in view at the typical height, and the overscan: shorter and
      // taller rows change what is in view, not how many slots there are.
      const span = Math.ceil(viewHeight() / (typical ?? options.rowHeight)) + 1 + 2 * options.overscan;
      const first = Math.max(0, placement.rowAt(offset()) - options.overscan);
      const last = Math.min(count - 1, Math.max(placement.rowAt(offset() + viewHeight()) + options.overscan, first + span - 1));
      // At the end no rows lie below the view: the window is shorter by that overscan.
      const from = Math.max(0, Math.min(first, last - span + 1 + (last === count - 1 ? options.overscan : 0)));
      return Array.from({ length: last - from + 1 }, (_, i) => from + i);
    },
    [],
    { equals: sameRows },
  );

  // Heights that changed move the rows below them; the rows in view stay put (unless the
  // list follows its end).
  let movedFrom: number | null = null;
  let reported: number[] = [];
  const rowDrawn = (row: number, height: number) => {
    const at = positionOf(row);
    // A row of a hidden list measures 0 and says nothing of its height.
    if (at < 0 || at >= drawn.length || height <= 0) return;
    reported.push(height);
    if (height !== heightOf(row)) movedFrom = Math.min(movedFrom ?? row, row);
    drawn[at] = height;
  };
  const rowsSettled = () => {
    const commonest = mode(reported);
    reported = [];
    if (commonest !== null && commonest !== typical) {
      typical = commonest;
      movedFrom = 0;
    }
    if (movedFrom === null) return;
    const anchor = placement.rowAt(offset());
    const anchorTop = placement.top(anchor);
    placement.moveFrom(movedFrom, heightOf);
    movedFrom = null;
    const shift = placement.top(anchor) - anchorTop;
    if (shift !== 0 && scroller && !follow.following()) {
      scroller.scrollTop += shift;
      setOffset(offset() + shift);
    }
    setPlaced((n) => n + 1);
  };

  const follow = createFollowScroll({
    scroller: () => scroller!,
    rowCount,
    slackPx: options.rowHeight * FOLLOW_SLACK_ROWS,
    resumes: options.followResumes,
    // Rows that grew or shrank move the end of a following list too.
    alsoOn: options.followOnSelect ? [placed, () => selected() !== null] : [placed],
    // The scroll comes first, while the rows are still laid out as they were; the window
    // then moves to the end at once, and the scroll the browser reports changes nothing.
    toEnd: () => {
      if (!scroller) return;
      scroller.scrollTop = rowsTop + placement.total;
      setOffset(Math.max(0, placement.total - viewHeight()));
    },
  });

  const placedTop = (row: number) => (pass(), placed(), placement.top(row));
  return {
    /** How many rows are shown; row i is read through entryAt. */
    rowCount,
    entryAt: (row: number) => entryOf(pass(), row),
    /** Entries the log keeps, and those trimmed or cleared from its front. */
    retained: () => pass().model?.log.entries.length ?? 0,
    base: () => pass().model?.log.base ?? 0,
    filtering: () => options.filter() !== null,
    selected,
    /** Selects the entry, or deselects it when it is the selected one. */
    pick: (entry: T) => setSelected(() => (selected() === entry ? null : entry)),
    unselect: () => setSelected(null),
    /** Clears the session's log (its totals stay) and the selection. */
    clear: () => {
      options.session()?.clear();
      setSelected(null);
    },
    follow,
    /** The time now, moving on every second. */
    now,
    options,
    /** The rows to draw, a row's top and the rows' total height (px). */
    drawnRows,
    topOf: placedTop,
    totalHeight: () => placedTop(pass().count),
    /** The list's scrolling element, and its visible height with the rows' top in it. */
    attach: (el: HTMLElement) => (scroller = el),
    viewed: (height: number, top: number) => {
      rowsTop = top;
      setViewHeight(height);
    },
    onScroll: () => {
      follow.onScroll();
      if (scroller) setOffset(Math.max(0, scroller.scrollTop - rowsTop));
    },
    /** A measured row was drawn this tall (px); `rowsSettled` ends a batch of them. */
    rowDrawn,
    rowsSettled,
  };
}
