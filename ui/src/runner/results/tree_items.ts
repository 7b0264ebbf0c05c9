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

export function treeItems(rows: DataRunRow[], columns: DataRunColumn[], filter: RunnerFilter, search: string, collapsed: number[]): TreeItem[] {
  const blank = !search.trim();
  const items: TreeItem[] = [];
  for (const row of rows) {
    const kept = row.steps
      .map((step, stepIndex) => ({ step, stepIndex }))
      .filter(({ step }) => keepsOutcome(filter, step.outcome) && stepMatches(step, row, columns, search));
    if (kept.length === 0 && !(row.steps.length === 0 && filter === "all" && blank)) continue;
    const isCollapsed = collapsed.includes(row.index);
    items.push({ kind: "iteration", row, collapsed: isCollapsed });
    if (isCollapsed) continue;
    for (const { step, stepIndex } of kept) {
      items.push({ kind: "step", row, step, stepIndex });
      if (step.outcome !== "pass" && step.error) items.push({ kind: "note", row, text: step.error, tone: step.outcome === "skipped" ? "muted" : "error" });
      for (const test of step.tests) if (testPasses(filter, test)) items.push({ kind: "test", row, test });
    }
    if (row.note && filter === "all" && blank) items.push({ kind: "note", row, text: row.note, tone: "error" });
  }
  return items;
}

export function outcomeCounts(rows: DataRunRow[]): Record<RunnerFilter, number> {
  const counts = { all: 0, passed: 0, failed: 0, skipped: 0 };
  for (const row of rows) {
    for (const step of row.steps) {
      counts.all += 1;
      if (step.outcome === "pass") counts.passed += 1;
      else if (step.outcome === "skipped") counts.skipped += 1;
      else counts.failed += 1;
    }
  }
  return counts;
}
