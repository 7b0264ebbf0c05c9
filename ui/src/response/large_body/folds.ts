// Collapsed folds, the folds that take effect, and the mapping between lines and the
// visible rows that remain once the effective folds are hidden.

/** A collapsed fold: its first line (which stays visible) and its last line. */
export interface Fold {
  start: number;
  end: number;
}

/** The collapsed folds by start, keeping a fold only when it starts after the end of the
 *  last kept one: folds nested inside a collapsed fold have no effect. */
export function effectiveFolds(collapsed: ReadonlyMap<number, number>): Fold[] {
  const sorted = [...collapsed].map(([start, end]) => ({ start, end })).sort((a, b) => a.start - b.start);
  const kept: Fold[] = [];
  for (const fold of sorted) {
    if (kept.length === 0 || fold.start > kept[kept.length - 1].end) kept.push(fold);
  }
  return kept;
}

export function visibleRowCount(lineCount: number, folds: readonly Fold[]): number {
  let rows = lineCount;
  for (const fold of folds) rows -= fold.end - fold.start;
  return Math.max(0, rows);
}

/** The visible row of a line that no effective fold hides. */
export function lineToRow(line: number, folds: readonly Fold[]): number {
  let row = line;
  for (const fold of folds) if (fold.end < line) row -= fold.end - fold.start;
  return row;
}

/** The line shown on visible row r (the engine does the same mapping for pages). */
export function rowToLine(row: number, folds: readonly Fold[]): number {
  let line = row;
  for (const fold of folds) {
    if (fold.start < line) line += fold.end - fold.start;
    else break;
  }
  return line;
}

/** Collapsed folds that contain a line (start < line ≤ end): opening them shows it. */
export function foldsHiding(line: number, collapsed: ReadonlyMap<number, number>): number[] {
  return [...collapsed].filter(([start, end]) => start < line && line <= end).map(([start]) => start);
}
