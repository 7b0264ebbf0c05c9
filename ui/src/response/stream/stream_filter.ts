// The overall indexes of the kept events that pass the view's filter, grown as events
// arrive and rebuilt only when the filter or the buffer's epoch changes.

import type { StreamEvent } from "../../gen/commands";

export interface StreamFilter {
  /** An event name, or "" for all. */
  type: string;
  /** Trimmed, lower-cased keyword, or "". */
  keyword: string;
}

export function passes(e: StreamEvent, f: StreamFilter): boolean {
  if (f.type && e.event !== f.type) return false;
  if (!f.keyword) return true;
  return e.event.toLowerCase().includes(f.keyword) || (e.id ?? "").toLowerCase().includes(f.keyword) || e.data.toLowerCase().includes(f.keyword);
}

export interface FilterSource {
  events: readonly StreamEvent[];
  base: number;
  epoch: number;
}

export class FilterIndex {
  indexes: number[] = [];
  private examined = 0;
  private filterKey = "";
  private epoch = -1;

  /** Brings the index up to date with the buffer and returns it. */
  update(source: FilterSource, filter: StreamFilter): number[] {
    const key = `${filter.type}\u0000${filter.keyword}`;
    if (key !== this.filterKey || source.epoch !== this.epoch) {
      this.filterKey = key;
      this.epoch = source.epoch;
      this.indexes = [];
      this.examined = source.base;
    }
    const total = source.base + source.events.length;
    const added: number[] = [];
    for (let i = Math.max(this.examined, source.base); i < total; i++) {
      if (passes(source.events[i - source.base], filter)) added.push(i);
    }
    this.examined = total;
    if (added.length) this.indexes = this.indexes.concat(added);
    return this.indexes;
  }
}
