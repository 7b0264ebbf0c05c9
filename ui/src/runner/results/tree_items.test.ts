import { describe, expect, it } from "vitest";
import type { DataRunCell, DataRunRow } from "../../gen/commands";
import { growingOutcomeCounts, growingTreeItems, ITEM_HEIGHTS, outcomeCounts, treeItems, treeItemsOf, type TreeItemList } from "./tree_items";

const columns = [
  { request_id: "a", name: "Login", method: "POST", folder_path: null },
  { request_id: "b", name: "Profile", method: "GET", folder_path: null },
];
const test = (name: string, status: string, error: string | null = null) => ({ name, status, error });
const cell = (column: number, outcome: DataRunCell["outcome"], extra: Partial<DataRunCell> = {}): DataRunCell => ({
  column, outcome, status_code: 200, duration_ms: 1, tests_passed: 0, tests_failed: 0, summary: "", url: `http://h/${column}`,
  size_bytes: 1, tests: [], error: null, next_request: null, warnings: [], ...extra,
});
const row = (index: number, steps: DataRunCell[], extra: Partial<DataRunRow> = {}): DataRunRow => ({
  index, label: `Iteration ${index + 1}`, outcome: "pass", steps, duration_ms: 2, note: null, ...extra,
});

const rows = [
  row(0, [cell(0, "pass", { tests: [test("ok", "passed")] }), cell(1, "pass")]),
  row(1, [cell(0, "fail", { tests: [test("ok", "passed"), test("token", "failed", "expected 1")] }), cell(1, "error", { error: "connection refused", status_code: 0 })], {
    label: "bob",
    note: "Stopped by setNextRequest(null)",
  }),
  row(2, []),
];

const itemsOf = (list: TreeItemList) => Array.from({ length: list.length }, (_, i) => list.at(i));
const shape = (list: TreeItemList) =>
  itemsOf(list).map((i) =>
    i.kind === "iteration" ? `it${i.row.index}` : i.kind === "step" ? `step${i.row.index}.${i.stepIndex}` : i.kind === "test" ? `test:${i.test.name}` : `note:${i.text}`,
  );

describe("tree items", () => {
  it.each([
    ["all, blank search: every step, tests and notes; an iteration without steps stays", "all", "", [], [
      "it0", "step0.0", "test:ok", "step0.1",
      "it1", "step1.0", "test:ok", "test:token", "step1.1", "note:connection refused", "note:Stopped by setNextRequest(null)",
      "it2",
    ]],
    ["failed keeps error steps and only failed tests; passing iterations hidden", "failed", "", [], [
      "it1", "step1.0", "test:token", "step1.1", "note:connection refused",
    ]],
    ["passed", "passed", "", [], ["it0", "step0.0", "test:ok", "step0.1"]],
    ["a search drops iterations without steps and the iteration note", "all", "profile", [], ["it0", "step0.1", "it1", "step1.1", "note:connection refused"]],
    ["a search by test name", "all", "TOKEN", [], ["it1", "step1.0", "test:ok", "test:token"]],
    ["a search by iteration label", "all", "bob", [], ["it1", "step1.0", "test:ok", "test:token", "step1.1", "note:connection refused"]],
    ["a collapsed iteration shows only its own item", "all", "", [1], ["it0", "step0.0", "test:ok", "step0.1", "it1", "it2"]],
  ] as const)("%s", (_case, filter, search, collapsed, expected) => {
    expect(shape(treeItems(rows, columns, filter, search, [...collapsed]))).toEqual(expected);
  });

  it("filter chips count the steps by outcome, errors with failures", () => {
    expect(outcomeCounts(rows)).toEqual({ all: 4, passed: 2, failed: 2, skipped: 0 });
  });

  it("grown batch by batch, are the items and counts of the whole run built at once", () => {
    const live: DataRunRow[] = [];
    const tree = growingTreeItems();
    const counts = growingOutcomeCounts();
    const collapsed: number[] = [];
    let items = tree.update(live, columns, "all", "", collapsed);
    for (const batch of [[rows[0]], [rows[1], rows[2]]]) {
      live.push(...batch);
      items = tree.update(live, columns, "all", "", collapsed);
      counts.update(live);
    }
    expect(shape(items)).toEqual(shape(treeItems(rows, columns, "all", "", [])));
    expect(counts.value).toEqual(outcomeCounts(rows));
  });

  it.each([
    ["the filter", (t: ReturnType<typeof growingTreeItems>, live: DataRunRow[]) => t.update(live, columns, "failed", "", []), "failed", "", []],
    ["the search", (t: ReturnType<typeof growingTreeItems>, live: DataRunRow[]) => t.update(live, columns, "all", "bob", []), "all", "bob", []],
    ["the collapsed iterations", (t: ReturnType<typeof growingTreeItems>, live: DataRunRow[]) => t.update(live, columns, "all", "", [1]), "all", "", [1]],
  ] as const)("grown items follow a change of %s", (_what, change, filter, search, collapsed) => {
    const live = [rows[0], rows[1]];
    const tree = growingTreeItems();
    tree.update(live, columns, "all", "", []);
    expect(shape(change(tree, live))).toEqual(shape(treeItems(live, columns, filter, search, [...collapsed])));
  });

  it("grown items start over for another run's rows", () => {
    const tree = growingTreeItems();
    tree.update(rows, columns, "all", "", []);
    expect(shape(tree.update([rows[2]], columns, "all", "", []))).toEqual(["it2"]);
  });

  it("a run's items are kept with its rows: the tab shown again finds the same list, grown since", () => {
    const live = [rows[0]];
    const collapsed: number[] = [];
    const shownFirst = treeItemsOf(live).update(live, columns, "all", "", collapsed);
    live.push(rows[1]);
    const shownAgain = treeItemsOf(live).update(live, columns, "all", "", collapsed);
    expect(shownAgain).toBe(shownFirst);
    expect(shape(shownAgain)).toEqual(shape(treeItems(live, columns, "all", "", [])));
    expect(treeItemsOf([rows[0]])).not.toBe(treeItemsOf(live));
  });

  it("a compact item is made with the row's own step, test and texts, and is known again by its fields", () => {
    const list = treeItems(rows, columns, "all", "", [2]);
    const items = itemsOf(list);
    const step = items.find((i) => i.kind === "step" && i.row.index === 1 && i.stepIndex === 1);
    const test = items.find((i) => i.kind === "test" && i.test.name === "token");
    const notes = items.filter((i) => i.kind === "note");
    expect(step).toMatchObject({ step: rows[1].steps[1] });
    expect(test).toMatchObject({ row: rows[1], test: rows[1].steps[0].tests[1] });
    expect(notes).toEqual([
      { kind: "note", row: rows[1], text: "connection refused", tone: "error" },
      { kind: "note", row: rows[1], text: "Stopped by setNextRequest(null)", tone: "error" },
    ]);
    expect(items[items.length - 1]).toEqual({ kind: "iteration", row: rows[2], collapsed: true });
    expect(items.map((_, i) => list.heightAt(i))).toEqual(items.map((i) => ITEM_HEIGHTS[i.kind]));
    expect(items.map((_, i) => list.kindAt(i))).toEqual(items.map((i) => i.kind));
    // Each index holds what it makes, and no other index does.
    items.forEach((item, i) => {
      expect(list.holds(i, list.at(i))).toBe(true);
      expect(items.filter((_, j) => list.holds(j, item)).length).toBe(1);
    });
    expect(list.holds(items.length, items[0])).toBe(false);
    // The same row's item with another state is not the one shown.
    expect(list.holds(items.length - 1, { kind: "iteration", row: rows[2], collapsed: false })).toBe(false);
  });

  it("a skipped step's note is muted", () => {
    const skipped = [row(0, [cell(0, "skipped", { error: "skipped by setNextRequest", status_code: 0 })])];
    expect(itemsOf(treeItems(skipped, columns, "all", "", []))[2]).toEqual({ kind: "note", row: skipped[0], text: "skipped by setNextRequest", tone: "muted" });
  });

  it("a list grown past its first room keeps every item", () => {
    const many = Array.from({ length: 120 }, (_, i) => row(i, [cell(0, "pass", { tests: [test("ok", "passed")] }), cell(1, "fail", { error: "boom" })]));
    const list = treeItems(many, columns, "all", "", []);
    expect(list.length).toBe(120 * 5);
    expect(shape(list).slice(0, 5)).toEqual(["it0", "step0.0", "test:ok", "step0.1", "note:boom"]);
    expect(shape(list).slice(-5)).toEqual(["it119", "step119.0", "test:ok", "step119.1", "note:boom"]);
  });
});
