// The Results tab's list as flat items of four kinds, built per iteration from the outcome
// filter, the search and the collapsed iterations.

import type { DataRunCell, DataRunColumn, DataRunRow, ScriptTestResult } from "../../gen/commands";
import { keepsOutcome, type RunnerFilter } from "../runner_derive";

export type TreeItem =
  | { kind: "iteration"; row: DataRunRow; collapsed: boolean }
  | { kind: "step"; row: DataRunRow; step: DataRunCell; stepIndex: number }
  | { kind: "test"; row: DataRunRow; test: ScriptTestResult }
  | { kind: "note"; row: DataRunRow; text: string; tone: "error" | "muted" };

export const ITEM_HEIGHTS: Record<TreeItem["kind"], number> = { iteration: 34, step: 44, test: 24, note: 24 };

function testPasses(filter: RunnerFilter, test: ScriptTestResult): boolean {
  if (filter === "passed") return test.status === "passed";
  if (filter === "failed") return test.status === "failed";
  if (filter === "skipped") return test.status !== "passed" && test.status !== "failed";
  return true;
}

export function stepMatches(step: DataRunCell, row: DataRunRow, columns: DataRunColumn[], search: string): boolean {
  const q = search.trim().toLowerCase();
  if (!q) return true;
  const name = columns[step.column]?.name ?? "Request";
  const text = `${name} ${step.url} ${step.tests.map((t) => t.name).join(" ")} ${row.label}`.toLowerCase();
  return text.includes(q);
}

export function treeItems(rows: readonly DataRunRow[], columns: DataRunColumn[], filter: RunnerFilter, search: string, collapsed: readonly number[]): TreeItem[] {
  const items: TreeItem[] = [];
  appendTreeItems(items, rows, 0, columns, filter, search, new Set(collapsed));
  return items;
}

/** Appends the items of `rows` from index `from` on to `items`. */
export function appendTreeItems(
  items: TreeItem[],
  rows: readonly DataRunRow[],
  from: number,
  columns: DataRunColumn[],
  filter: RunnerFilter,
  search: string,
  collapsed: ReadonlySet<number>,
): void {
  const blank = !search.trim();
  for (let r = from; r < rows.length; r++) {
    const row = rows[r];
    const kept = row.steps
      .map((step, stepIndex) => ({ step, stepIndex }))
      .filter(({ step }) => keepsOutcome(filter, step.outcome) && stepMatches(step, row, columns, search));
    if (kept.length === 0 && !(row.steps.length === 0 && filter === "all" && blank)) continue;
    const isCollapsed = collapsed.has(row.index);
    items.push({ kind: "iteration", row, collapsed: isCollapsed });
    if (isCollapsed) continue;
    for (const { step, stepIndex } of kept) {
      items.push({ kind: "step", row, step, stepIndex });
      if (step.outcome !== "pass" && step.error) items.push({ kind: "note", row, text: step.error, tone: step.outcome === "skipped" ? "muted" : "error" });
      for (const test of step.tests) if (testPasses(filter, test)) items.push({ kind: "test", row, test });
    }
    if (row.note && filter === "all" && blank) items.push({ kind: "note", row, text: row.note, tone: "error" });
  }
}

export function outcomeCounts(rows: readonly DataRunRow[]): Record<RunnerFilter, number> {
  const counts = { all: 0, passed: 0, failed: 0, skipped: 0 };
  addOutcomeCounts(counts, rows, 0);
  return counts;
}

function addOutcomeCounts(counts: Record<RunnerFilter, number>, rows: readonly DataRunRow[], from: number): void {
  for (let r = from; r < rows.length; r++) {
    for (const step of rows[r].steps) {
      counts.all += 1;
      if (step.outcome === "pass") counts.passed += 1;
      else if (step.outcome === "skipped") counts.skipped += 1;
      else counts.failed += 1;
    }
  }
}

/** What is derived from rows that only grow: built once, then extended by the rows that
 *  arrived since, as long as the rows are the same list and `key` (what else it is derived
 *  from) stays the same; otherwise built again. A live run's batch so costs its own rows,
 *  not the whole run's. */
export class GrowingRows<R> {
  private source: readonly DataRunRow[] | null = null;
  private key = "";
  private consumed = 0;
  value: R;
  constructor(
    private readonly fresh: () => R,
    private readonly extend: (value: R, rows: readonly DataRunRow[], from: number) => void,
  ) {
    this.value = fresh();
  }
  update(rows: readonly DataRunRow[], key = ""): R {
    if (rows !== this.source || key !== this.key || rows.length < this.consumed) {
      this.source = rows;
      this.key = key;
      this.consumed = 0;
      this.value = this.fresh();
    }
    if (rows.length > this.consumed) this.extend(this.value, rows, this.consumed);
    this.consumed = rows.length;
    return this.value;
  }
}

/** The Results tab's items, grown as rows arrive. */
export function growingTreeItems(): { update(rows: readonly DataRunRow[], columns: DataRunColumn[], filter: RunnerFilter, search: string, collapsed: readonly number[]): TreeItem[] } {
  let collapsedSet: ReadonlySet<number> = new Set();
  let view = { columns: [] as DataRunColumn[], filter: "all" as RunnerFilter, search: "" };
  const grown = new GrowingRows<TreeItem[]>(
    () => [],
    (items, rows, from) => appendTreeItems(items, rows, from, view.columns, view.filter, view.search, collapsedSet),
  );
  let lastCollapsed: readonly number[] | null = null;
  let lastColumns: DataRunColumn[] | null = null;
  let generation = 0;
  return {
    update(rows, columns, filter, search, collapsed) {
      // A change of the collapsed list or the columns is a new key, like the filter and search.
      if (collapsed !== lastCollapsed || columns !== lastColumns) {
        lastCollapsed = collapsed;
        lastColumns = columns;
        collapsedSet = new Set(collapsed);
        generation++;
      }
      view = { columns, filter, search };
      return grown.update(rows, `${generation}\u0000${filter}\u0000${search}`);
    },
  };
}

/** The Results tab's items of a run's rows, kept while the rows are: the tab shown again
 *  (after the Matrix or the Summary) finds its items built, and leaving it makes no
 *  garbage of them. */
const treeItemsByRows = new WeakMap<readonly DataRunRow[], ReturnType<typeof growingTreeItems>>();
export function treeItemsOf(rows: readonly DataRunRow[]): ReturnType<typeof growingTreeItems> {
  let tree = treeItemsByRows.get(rows);
  if (!tree) {
    tree = growingTreeItems();
    treeItemsByRows.set(rows, tree);
  }
  return tree;
}

/** The outcome counts of every step, grown as rows arrive. */
export const growingOutcomeCounts = () =>
  new GrowingRows<Record<RunnerFilter, number>>(() => ({ all: 0, passed: 0, failed: 0, skipped: 0 }), addOutcomeCounts);
