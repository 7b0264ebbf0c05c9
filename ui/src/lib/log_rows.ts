// The rows of a live log view: every entry the log keeps, or only those the view's filter
// passes, read through the log's version so that views follow it as it grows and trims.

import { createMemo, type Accessor } from "solid-js";

/** What a view reads of a session's log. */
export interface RowsLog<T> {
  entries: readonly T[];
  /** Entries trimmed or cleared from the front. */
  base: number;
  version: Accessor<number>;
}

export interface LogRows<T> {
  /** How many rows are shown; row i is read through entryAt. */
  rowCount: Accessor<number>;
  entryAt: (row: number) => T | undefined;
  /** Entries the log keeps. */
  retained: Accessor<number>;
  base: Accessor<number>;
}

type EntryOf<M> = M extends { log: RowsLog<infer T> } ? T : never;

/** `passing` gives the absolute indices of the entries that pass while `filtering` is on. */
export function createLogRows<M extends { log: RowsLog<unknown> }>(
  model: () => M | undefined,
  filtering: () => boolean,
  passing: (model: M) => readonly number[],
): LogRows<EntryOf<M>> {
  type T = EntryOf<M>;
  let indices: readonly number[] = [];
  const rowCount = createMemo(() => {
    const m = model();
    if (!m) return 0;
    m.log.version();
    if (!filtering()) return m.log.entries.length;
    indices = passing(m);
    return indices.length;
  });
  const entryAt = (row: number): T | undefined => {
    const m = model();
    if (!m) return undefined;
    m.log.version();
    if (!filtering()) return m.log.entries[row] as T | undefined;
    const at = indices[row];
    return at === undefined ? undefined : (m.log.entries[at - m.log.base] as T | undefined);
  };
  const retained = () => {
    const m = model();
    m?.log.version();
    return m?.log.entries.length ?? 0;
  };
  const base = () => {
    const m = model();
    m?.log.version();
    return m?.log.base ?? 0;
  };
  return { rowCount, entryAt, retained, base };
}
