// The absolute indices of a live log's entries that pass a filter: grown with the log as
// entries arrive, and scanned anew when the filter, the log's epoch or the model changes.

export interface LogSource<T> {
  entries: readonly T[];
  base: number;
  epoch: number;
}

export class LogFilterIndex<T> {
  indices: number[] = [];
  private scanned = 0;
  private key = "";
  private epoch = -1;
  private owner: unknown = null;

  /** `key` names the filter; `rescan` starts over even when nothing else has changed. */
  protected scan(owner: unknown, log: LogSource<T>, key: string, passes: (entry: T) => boolean, rescan: boolean): number[] {
    if (rescan || key !== this.key || log.epoch !== this.epoch || owner !== this.owner) {
      this.key = key;
      this.epoch = log.epoch;
      this.owner = owner;
      this.indices = [];
      this.scanned = log.base;
    }
    const total = log.base + log.entries.length;
    for (let i = Math.max(this.scanned, log.base); i < total; i++) {
      if (passes(log.entries[i - log.base])) this.indices.push(i);
    }
    this.scanned = total;
    return this.indices;
  }
}
