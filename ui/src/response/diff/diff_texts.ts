// The dialog's derived texts and marks: time differences, the summary pills, chip
// states, and the engine's chunk and line lists checked against the texts they mark.

import type { BodyDiff, DiffKind, ResponseDiffReport } from "../../gen/commands";
import type { BadgeColour } from "../../workbench/pills";

/** How a time difference is drawn: muted when there is none to speak of, else by which
 *  side was slower. */
export type TimeTone = "muted" | "slower" | "faster";

/** B compared with A, both in µs: "—" when either is missing, "±0 ms" below 500 µs,
 *  else the signed milliseconds (one decimal below 100 ms). */
export function timeDifference(a: number | null | undefined, b: number | null | undefined): { text: string; tone: TimeTone } {
  if (a === null || a === undefined || b === null || b === undefined) return { text: "—", tone: "muted" };
  const delta = b - a;
  if (Math.abs(delta) < 500) return { text: "±0 ms", tone: "muted" };
  const ms = Math.abs(delta) / 1000;
  const shown = ms >= 100 ? ms.toFixed(0) : ms.toFixed(1);
  return delta > 0 ? { text: `+${shown} ms`, tone: "slower" } : { text: `\u2212${shown} ms`, tone: "faster" };
}

export function statusText(side: { status_code: number; status_text: string }): string {
  return `${side.status_code} ${side.status_text}`.trim();
}

export interface SummaryPill {
  text: string;
  colour: BadgeColour;
  title: string;
  testId: string;
}

export function headerChangeCount(report: Pick<ResponseDiffReport, "header_counts">): number {
  const c = report.header_counts;
  return c.added + c.removed + c.modified;
}

/** The header's pills before the time difference; one green pill for an identical pair. */
export function summaryPills(report: ResponseDiffReport): SummaryPill[] {
  if (report.identical) return [{ text: "No differences", colour: "lime", title: "", testId: "diff-identical" }];
  const l = report.left.status_code;
  const r = report.right.status_code;
  const status: SummaryPill = report.status_changed
    ? { text: `${l} → ${r}`, colour: "yellow", title: "Status code", testId: "diff-status-pill" }
    : { text: `${l} = ${r}`, colour: "neutral", title: "Status code", testId: "diff-status-pill" };
  const body = report.body;
  let bodyPill: SummaryPill;
  if (body.identical) bodyPill = { text: "Bodies identical", colour: "lime", title: "Body", testId: "diff-body-pill" };
  else if (body.mode === "binary") bodyPill = { text: "Binary bodies differ", colour: "yellow", title: "Body", testId: "diff-body-pill" };
  else {
    const c = body.fields ?? body.lines;
    const unit = body.fields ? "fields" : "lines";
    bodyPill = { text: `+${c.added} \u2212${c.removed} ~${c.modified} ${unit}`, colour: "yellow", title: "Body", testId: "diff-body-pill" };
  }
  const n = headerChangeCount(report);
  const headers: SummaryPill = {
    text: `${n} header changes`,
    colour: n > 0 ? "yellow" : "neutral",
    title: "Header differences (ignored headers not counted)",
    testId: "diff-header-pill",
  };
  return [status, bodyPill, headers];
}

/** The engine's computing time: "{n} ms" with one decimal. */
export function elapsedText(elapsedUs: number): string {
  return `${(elapsedUs / 1000).toFixed(1)} ms`;
}

export type ChipState = { kind: "error" | "hint"; text: string } | null;

/** An ignored path is in error when the engine could not parse it, and a hint when it
 *  matched nothing in either body. */
export function pathChipState(path: string, body: Pick<BodyDiff, "ignore_path_errors" | "unmatched_ignore_paths"> | undefined): ChipState {
  if (!body) return null;
  const prefix = `${path}: `;
  const error = body.ignore_path_errors.find((e) => e.startsWith(prefix));
  if (error !== undefined) return { kind: "error", text: `Invalid path — ${error.slice(prefix.length)}` };
  if (body.unmatched_ignore_paths.includes(path)) return { kind: "hint", text: "Matches nothing in either body" };
  return null;
}

export type Chunk = [fromA: number, toA: number, fromB: number, toB: number];

/** The engine's flat quadruples, keeping only those inside both texts. */
export function validChunks(ranges: readonly number[], lengthA: number, lengthB: number): Chunk[] {
  const kept: Chunk[] = [];
  for (let i = 0; i + 3 < ranges.length; i += 4) {
    const [fromA, toA, fromB, toB] = [ranges[i], ranges[i + 1], ranges[i + 2], ranges[i + 3]];
    if (fromA >= 0 && fromA <= toA && toA <= lengthA && fromB >= 0 && fromB <= toB && toB <= lengthB) kept.push([fromA, toA, fromB, toB]);
  }
  return kept;
}

export type LineKind = "removed" | "added" | "modified";

/** One marked line: its 0-based number and kind. */
export interface LineMark {
  line: number;
  kind: LineKind;
}

const LINE_KINDS: Record<number, LineKind> = { 0: "removed", 1: "added", 2: "modified" };

/** The lines start .. end − 1 of each triple, clamped to the document's line count; an
 *  unknown kind counts as modified. */
export function lineMarks(triples: readonly number[], lineCount: number): LineMark[] {
  const marks: LineMark[] = [];
  for (let i = 0; i + 2 < triples.length; i += 3) {
    const kind = LINE_KINDS[triples[i + 2]] ?? "modified";
    const from = Math.max(0, triples[i]);
    const to = Math.min(lineCount, triples[i + 1]);
    for (let line = from; line < to; line += 1) marks.push({ line, kind });
  }
  return marks;
}

export const CHANGE_BADGES: Record<DiffKind, { mark: string; word: string; colour: BadgeColour }> = {
  added: { mark: "+", word: "Added", colour: "lime" },
  removed: { mark: "\u2212", word: "Removed", colour: "rose" },
  modified: { mark: "~", word: "Modified", colour: "yellow" },
  unchanged: { mark: "=", word: "Same", colour: "neutral" },
};

export function fieldCountsLine(body: Pick<BodyDiff, "fields" | "changes" | "changes_total">, locale?: string): string {
  const c = body.fields ?? { added: 0, removed: 0, modified: 0, unchanged: 0, ignored: 0 };
  let text = `${c.added} added · ${c.removed} removed · ${c.modified} modified`;
  if (c.ignored > 0) text += ` · ${c.ignored} ignored`;
  if (body.changes.length < body.changes_total)
    text += ` · showing the first ${body.changes.length.toLocaleString(locale)} of ${body.changes_total.toLocaleString(locale)}`;
  return text;
}

export function headerCountsLine(report: Pick<ResponseDiffReport, "header_counts">): string {
  const c = report.header_counts;
  let text = `${c.added} added · ${c.removed} removed · ${c.modified} modified · ${c.unchanged} same`;
  if (c.ignored > 0) text += ` · ${c.ignored} ignored`;
  return text;
}

export const NO_LONGER_CACHED_HINT =
  "Only the 16 most recent responses stay in memory. Send the request again, or compare its History entry instead.";
