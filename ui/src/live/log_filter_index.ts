// The absolute indices of a live log's entries that pass a filter: grown with the log as
// entries arrive, and scanned anew when the filter, the log's epoch or the model changes.

export interface LogSource<T> {
  entries: readonly T[];
  base: number;
  epoch: number;
}

export type DirectionFilter = "" | "sent" | "received";

/** A view's filter while it hides something. */
export interface RowFilter<T> {
  /** Names the filter; another key scans the log anew. */
  key: string;
  passes: (entry: T) => boolean;
  /** Every pass scans anew (the test's answers can change between passes). */
  rescan?: boolean;
}

export class LogFilterIndex<T> {
  indices: number[] = [];
  private scanned = 0;
  private key = "";
  private epoch = -1;
  private owner: unknown = null;

  update(owner: unknown, log: LogSource<T>, filter: RowFilter<T>): number[] {
    if (filter.rescan || filter.key !== this.key || log.epoch !== this.epoch || owner !== this.owner) {
      this.key = filter.key;
      this.epoch = log.epoch;
      this.owner = owner;
      this.indices = [];
      this.scanned = log.base;
    }
    const total = log.base + log.entries.length;
    for (let i = Math.max(this.scanned, log.base); i < total; i++) {
      if (filter.passes(log.entries[i - log.base])) this.indices.push(i);
    }
    this.scanned = total;
    return this.indices;
  }
}
