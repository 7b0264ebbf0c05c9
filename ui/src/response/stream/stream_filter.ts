// Which events the stream view's filter passes: an event name and a keyword.

import type { StreamEvent } from "../../gen/commands";
import type { RowFilter } from "../../live/log_filter_index";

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

/** The view's filter, or null while it shows every event. */
export function streamLogFilter(f: StreamFilter): RowFilter<StreamEvent> | null {
  if (!f.type && !f.keyword) return null;
  return { key: `${f.type}\u0000${f.keyword}`, passes: (e) => passes(e, f) };
}
