// Splitting one line into plain and marked segments for the search matches on it.

import type { ViewSearchMatch } from "../../gen/commands";

export interface Segment {
  text: string;
  /** Index of the match in the search result, or -1 for plain text. */
  match: number;
}

/** Matches grouped by line, each with its index in the result. */
export function matchesByLine(matches: readonly ViewSearchMatch[]): Map<number, { start: number; end: number; index: number }[]> {
  const out = new Map<number, { start: number; end: number; index: number }[]>();
  matches.forEach((m, index) => {
    const list = out.get(m.line) ?? [];
    list.push({ start: m.start, end: m.end, index });
    out.set(m.line, list);
  });
  return out;
}

/** Segments in match order; a match never starts before the end of the previous segment
 *  and is clipped to the text (columns are UTF-16 offsets, the units of JS strings). */
export function lineSegments(text: string, marks: readonly { start: number; end: number; index: number }[]): Segment[] {
  const out: Segment[] = [];
  let at = 0;
  for (const m of marks) {
    const start = Math.min(Math.max(m.start, at), text.length);
    const end = Math.min(Math.max(m.end, start), text.length);
    if (start > at) out.push({ text: text.slice(at, start), match: -1 });
    if (end > start) out.push({ text: text.slice(start, end), match: m.index });
    at = end;
  }
  if (at < text.length || out.length === 0) out.push({ text: text.slice(at), match: -1 });
  return out;
}
