// The Results tab's list as flat items of four kinds, built per iteration from the outcome
// filter, the search and the collapsed iterations, and held in typed arrays (TreeItemList).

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

/** The items of a run's rows in a compact form: a kind, a row position, a step and a test
 *  (or the collapsed flag) per item in typed arrays, so a run of thousands of rows holds no
 *  object per item. `at` makes the item object of one index, for the row that shows it. */
export class TreeItemList {
  private kinds = new Uint8Array(256);
  private rowAt = new Int32Array(256);
  private stepAt = new Int32Array(256);
  /** The test's index for a test item; 1 for a collapsed iteration. */
  private subAt = new Int32Array(256);
  private count = 0;

  constructor(readonly rows: readonly DataRunRow[]) {}

  get length(): number {
    return this.count;
  }

  kindAt(index: number): TreeItem["kind"] {
    return KINDS[this.kinds[index]];
  }

  heightAt(index: number): number {
    return ITEM_HEIGHTS[KINDS[this.kinds[index]]];
  }

  /** The item at `index`, made anew on each call. */
  at(index: number): TreeItem {
    const row = this.rows[this.rowAt[index]];
    const s = this.stepAt[index];
    switch (this.kinds[index]) {
      case ITERATION:
        return { kind: "iteration", row, collapsed: this.subAt[index] === 1 };
      case STEP:
        return { kind: "step", row, step: row.steps[s], stepIndex: s };
      case TEST:
        return { kind: "test", row, test: row.steps[s].tests[this.subAt[index]] };
      default: {
        if (s < 0) return { kind: "note", row, text: row.note ?? "", tone: "error" };
        const step = row.steps[s];
        return { kind: "note", row, text: step.error ?? "", tone: step.outcome === "skipped" ? "muted" : "error" };
      }
    }
  }

  /** Whether `item` is the item at `index` (what `at(index)` would make, field by field). */
  holds(index: number, item: TreeItem): boolean {
    if (index < 0 || index >= this.count || KINDS[this.kinds[index]] !== item.kind) return false;
    const row = this.rows[this.rowAt[index]];
    if (item.row !== row) return false;
    const s = this.stepAt[index];
    switch (item.kind) {
      case "iteration":
        return item.collapsed === (this.subAt[index] === 1);
      case "step":
        return item.stepIndex === s && item.step === row.steps[s];
      case "test":
        return item.test === row.steps[s].tests[this.subAt[index]];
      default:
        return s < 0 ? item.text === (row.note ?? "") && item.tone === "error" : item.text === (row.steps[s].error ?? "");
    }
  }

  push(kind: number, rowPosition: number, step: number, sub: number): void {
    if (this.count === this.kinds.length) this.grow();
    const at = this.count++;
    this.kinds[at] = kind;
    this.rowAt[at] = rowPosition;
    this.stepAt[at] = step;
    this.subAt[at] = sub;
  }

  private grow(): void {
    const size = this.kinds.length * 2;
    const kinds = new Uint8Array(size);
    kinds.set(this.kinds);
    this.kinds = kinds;
    for (const name of ["rowAt", "stepAt", "subAt"] as const) {
      const grown = new Int32Array(size);
      grown.set(this[name]);
      this[name] = grown;
    }
  }
}

const KINDS: readonly TreeItem["kind"][] = ["iteration", "step", "test", "note"];
const ITERATION = 0;
const STEP = 1;
const TEST = 2;
const NOTE = 3;

export function treeItems(rows: readonly DataRunRow[], columns: DataRunColumn[], filter: RunnerFilter, search: string, collapsed: readonly number[]): TreeItemList {
  const items = new TreeItemList(rows);
  appendTreeItems(items, 0, columns, filter, search, new Set(collapsed));
  return items;
}

/** Appends the items of its rows from position `from` on to `items`. */
export function appendTreeItems(
  items: TreeItemList,
  from: number,
  columns: DataRunColumn[],
  filter: RunnerFilter,
  search: string,
  collapsed: ReadonlySet<number>,
): void {
  const rows = items.rows;
  const blank = !search.trim();
  const keeps = (step: DataRunCell, row: DataRunRow) => keepsOutcome(filter, step.outcome) && (blank || stepMatches(step, row, columns, search));
  for (let r = from; r < rows.length; r++) {
    const row = rows[r];
    const steps = row.steps;
    let kept = 0;
    for (const step of steps) if (keeps(step, row)) kept++;
    if (kept === 0 && !(steps.length === 0 && filter === "all" && blank)) continue;
    const isCollapsed = collapsed.has(row.index);
    items.push(ITERATION, r, 0, isCollapsed ? 1 : 0);
    if (isCollapsed) continue;
    for (let s = 0; s < steps.length; s++) {
      const step = steps[s];
      if (!keeps(step, row)) continue;
      items.push(STEP, r, s, 0);
      if (step.outcome !== "pass" && step.error) items.push(NOTE, r, s, 0);
      const tests = step.tests;
      for (let t = 0; t < tests.length; t++) if (testPasses(filter, tests[t])) items.push(TEST, r, s, t);
    }
    if (row.note && filter === "all" && blank) items.push(NOTE, r, -1, 0);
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
    private readonly fresh: (rows: readonly DataRunRow[]) => R,
    private readonly extend: (value: R, rows: readonly DataRunRow[], from: number) => void,
  ) {
    this.value = fresh([]);
  }
  update(rows: readonly DataRunRow[], key = ""): R {
    if (rows !== this.source || key !== this.key || rows.length < this.consumed) {
      this.source = rows;
      this.key = key;
      this.consumed = 0;
      this.value = this.fresh(rows);
    }
    if (rows.length > this.consumed) this.extend(this.value, rows, this.consumed);
    this.consumed = rows.length;
    return this.value;
  }
}

/** The Results tab's items, grown as rows arrive. */
export function growingTreeItems(): { update(rows: readonly DataRunRow[], columns: DataRunColumn[], filter: RunnerFilter, search: string, collapsed: readonly number[]): TreeItemList } {
  let collapsedSet: ReadonlySet<number> = new Set();
  let view = { columns: [] as DataRunColumn[], filter: "all" as RunnerFilter, search: "" };
  const grown = new GrowingRows<TreeItemList>(
    (rows) => new TreeItemList(rows),
    (items, _rows, from) => appendTreeItems(items, from, view.columns, view.filter, view.search, collapsedSet),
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
