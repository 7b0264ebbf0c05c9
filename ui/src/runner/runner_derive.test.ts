import { describe, expect, it } from "vitest";
import type { DataRunListItem, DataRunStats, DataRunSummary, RequestProtocol } from "../gen/commands";
import { collection, folder, request } from "../collections/fixtures.test_support";
import {
  ZERO_PROGRESS,
  exportDefaultPath,
  exportSlug,
  failedRequestIds,
  finishToast,
  folderLabel,
  listedRuns,
  unstoredNote,
  iterationTitle,
  matrixColumns,
  mergeHistory,
  movedOrder,
  orderChanged,
  orderedRequests,
  plannedIterations,
  relativeTime,
  scopeRequests,
  statusDot,
  durationText,
} from "./runner_derive";

const withProtocol = (r: ReturnType<typeof request>, protocol: RequestProtocol | undefined) => ({ ...r, protocol: protocol as RequestProtocol });

const sample = collection(
  "c1",
  "Shop",
  [folder("api", { name: "API" }), folder("api/users", { name: "Users" }), folder("apiary")],
  [
    request("root", "Root", null),
    withProtocol(request("ws", "Socket", null), "websocket"),
    withProtocol(request("rpc", "Rpc", "api"), "grpc"),
    withProtocol(request("gql", "Query", "api"), "graphql"),
    withProtocol(request("unset", "Unset", "api/users"), undefined),
    request("bee", "Bee", "apiary"),
    request("deep", "Deep", "/api/users/admin/"),
  ],
);
const ids = (list: { id: string }[]) => list.map((r) => r.id);

describe("scope requests", () => {
  it.each([
    ["whole collection: WebSocket and gRPC left out", "", ["root", "gql", "unset", "bee", "deep"]],
    ["a folder keeps its subfolders but not a sibling sharing the prefix", "api", ["gql", "unset", "deep"]],
    ["slashes around the folder are ignored", "/api/users/", ["unset", "deep"]],
    ["a folder with no requests", "nothing", []],
  ])("%s", (_case, path, expected) => {
    expect(ids(scopeRequests(sample, path))).toEqual(expected);
  });

  it("gives nothing without a collection or with socket-only requests", () => {
    expect(scopeRequests(undefined, "")).toEqual([]);
    const sockets = collection("c2", "S", [], [withProtocol(request("a", "A", null), "websocket"), withProtocol(request("b", "B", null), "grpc")]);
    expect(scopeRequests(sockets, "")).toEqual([]);
  });
});

describe("run order", () => {
  const scope = [request("a", "A", null), request("b", "B", null), request("c", "C", null), request("d", "D", null)];

  it.each([
    ["empty order keeps the scope order", [], ["a", "b", "c", "d"]],
    ["listed ones first, unlisted after in scope order", ["c", "a"], ["c", "a", "b", "d"]],
    ["ids no longer in scope are ignored", ["gone", "d", "b"], ["d", "b", "a", "c"]],
  ])("%s", (_case, order, expected) => {
    expect(ids(orderedRequests(scope, order))).toEqual(expected);
  });

  it.each([
    ["first down once", 0, 1, ["b", "a", "c", "d"]],
    ["last to the top", 3, 0, ["d", "a", "b", "c"]],
    ["same index", 2, 2, null],
    ["from out of range", 4, 0, null],
    ["to out of range", 0, -1, null],
  ])("moving: %s", (_case, from, to, expected) => {
    expect(movedOrder(ids(scope), from, to)).toEqual(expected);
  });

  it("a move changes the order and resetting (empty order) restores it", () => {
    const moved = orderedRequests(scope, movedOrder(ids(scope), 0, 1)!);
    expect(orderChanged(scope, moved)).toBe(true);
    expect(orderChanged(scope, orderedRequests(scope, []))).toBe(false);
    expect(orderChanged(scope, orderedRequests(scope, ["a", "b"]))).toBe(false);
  });
});

describe("planned iterations", () => {
  it.each([
    ["data rows win", 4, 10, 4],
    ["a data set without rows plans none", 0, 3, 0],
    ["no data: the iterations", null, 3, 3],
    ["no data: floored", null, 2.9, 2],
    ["no data: at least one", null, 0, 1],
    ["no data: a non-number is one", null, Number.NaN, 1],
    ["no data: unset is one", null, undefined, 1],
  ])("%s", (_case, rows, iterations, expected) => {
    expect(plannedIterations(rows, iterations)).toBe(expected);
  });
});

describe("folder label", () => {
  it.each([
    ["api/users", "API / Users"],
    ["apiary", "apiary"],
    ["api/unknown", "API / unknown"],
    ["", ""],
  ])("%s -> %s", (path, expected) => {
    expect(folderLabel(sample, path)).toBe(expected);
  });
});

const stat = (request_id: string, failed: number, errors: number) => ({
  column: 0, request_id, method: "GET", name: request_id, folder_path: null, runs: 1, passed: 0, failed, errors, skipped: 0,
  timed_runs: 1, min_ms: 1, avg_ms: 1, max_ms: 1, total_bytes: 0, tests_passed: 0, tests_failed: 0,
});

it("failed request ids keep the order of the request stats", () => {
  const stats: DataRunStats = { requests: [stat("z", 1, 0), stat("ok", 0, 0), stat("a", 0, 2), stat("m", 3, 1)], tests: [], tests_truncated: false };
  expect(failedRequestIds(stats)).toEqual(["z", "a", "m"]);
});

describe("finish toast", () => {
  const summary = (status: DataRunSummary["status"], progress: Partial<typeof ZERO_PROGRESS>, message: string | null = null): DataRunSummary => ({
    run_id: "r", status, total_rows: 1, progress: { ...ZERO_PROGRESS, ...progress }, started_at: "", finished_at: "", message,
  });
  it.each([
    ["one passing test", summary("completed", { tests_passed: 1, rows_done: 1, requests_sent: 3, elapsed_ms: 41.6 }), "success", "Run finished: 1 test passed, 0 failed", "1 iterations · 3 requests · 42 ms"],
    ["one request of one iteration", summary("completed", { rows_done: 1, requests_sent: 1, elapsed_ms: 7 }), "success", "Run finished: 0 tests passed, 0 failed", "1 iterations · 1 requests · 7 ms"],
    ["thousands", summary("completed", { rows_done: 1200, requests_sent: 3600, elapsed_ms: 9001.5 }), "success", "Run finished: 0 tests passed, 0 failed", "1,200 iterations · 3,600 requests · 9002 ms"],
    ["failures", summary("completed", { tests_passed: 2, tests_failed: 1 }), "warning", "Run finished: 2 tests passed, 1 failed", "0 iterations · 0 requests · 0 ms"],
    ["a request error without tests", summary("completed", { requests_failed: 1 }), "warning", "Run finished: 0 tests passed, 0 failed", "0 iterations · 0 requests · 0 ms"],
    ["stopped", summary("stopped", {}, "Stopped at Login"), "info", "Run stopped at the first failure", "Stopped at Login"],
    ["cancelled", summary("cancelled", {}), "info", "Run cancelled", "0 iterations · 0 requests · 0 ms"],
  ])("%s", (_case, s, kind, title, message) => {
    expect(finishToast(s)).toEqual({ kind, title, message });
  });
});

describe("history entries", () => {
  const item = (run_id: string, tests_failed = 0) => ({
    run_id, collection_id: "c1", collection_name: "Shop", scope_label: "Shop", environment_name: "", dataset_source: "",
    status: "completed" as const, started_at: "2026-01-01T00:00:00Z", duration_ms: 5, total_rows: 1, rows_done: 1, rows_failed: 0,
    requests_sent: 1, requests_failed: 0, tests_passed: 1, tests_failed, avg_ms: 5,
  });
  it("unchanged entries keep their identity, changed ones are replaced", () => {
    const before = [item("a"), item("b")];
    const after = mergeHistory(before, [item("new"), item("a"), item("b", 1)]);
    expect(after.map((i) => i.run_id)).toEqual(["new", "a", "b"]);
    expect(after[1]).toBe(before[0]);
    expect(after[2]).not.toBe(before[1]);
  });

  it.each([
    ["running", { status: "running" }, "running"],
    ["stopped even when all passed", { status: "stopped" }, "warning"],
    ["cancelled", { status: "cancelled" }, "warning"],
    ["a failed test", { tests_failed: 1 }, "failed"],
    ["a failed row", { rows_failed: 1 }, "failed"],
    ["clean", {}, "passed"],
  ] as const)("status dot: %s", (_case, extra, dot) => {
    expect(statusDot({ ...item("x"), ...extra })).toBe(dot);
  });
});

describe("relative time", () => {
  const now = Date.parse("2026-03-10T12:00:00Z");
  const ago = (seconds: number) => new Date(now - seconds * 1000).toISOString();
  it.each([
    [ago(59), "just now"],
    [ago(300), "5 min ago"],
    [ago(3599), "59 min ago"],
    [ago(3 * 3600 + 1800), "3 h ago"],
    ["2026-02-03T08:00:00Z", "Feb 3"],
    ["not a time", ""],
  ])("%s -> %s", (at, expected) => {
    expect(relativeTime(at, now, "en-US")).toBe(expected);
  });
});

describe("export path", () => {
  it.each([
    ["  Shop / API  ", "shop-api"],
    ["", "collection-run"],
    ["***", "collection-run"],
    ["Ünïcode Names", "n-code-names"],
    ["x".repeat(80), "x".repeat(60)],
  ])("slug of %j", (label, slug) => {
    expect(exportSlug(label)).toBe(slug);
  });
  it.each([
    ["json", "shop-2026-01-02.json"],
    ["junit", "shop-2026-01-02.xml"],
    ["html", "shop-2026-01-02.html"],
  ] as const)("%s", (format, path) => {
    expect(exportDefaultPath("Shop", "2026-01-02T10:00:00Z", format)).toBe(path);
  });
});

describe("shared forms", () => {
  it.each([
    [999.4, "999 ms"],
    [1000, "1.00 s"],
    [1234.5, "1.23 s"],
    [Number.NaN, "—"],
    [undefined, "—"],
  ])("duration %s", (ms, text) => {
    expect(durationText(ms)).toBe(text);
  });
  it.each([
    [{ index: 0, label: "Iteration 1" }, "Iteration 1"],
    [{ index: 1, label: "alice" }, "Iteration 2 · alice"],
    [{ index: 2, label: "Iteration 1" }, "Iteration 3 · Iteration 1"],
    [{ index: 0, label: "Row 1" }, "Iteration 1"],
    [{ index: 3, label: "Row 1" }, "Iteration 4 · Row 1"],
  ])("iteration title %j", (row, title) => {
    expect(iterationTitle(row)).toBe(title);
  });
  it("matrix columns take the last step of a repeated column and leave others empty", () => {
    const step = (column: number) => ({ column }) as never;
    expect(matrixColumns({ steps: [step(0), step(2), step(0), step(9)] }, 3)).toEqual([2, null, 1]);
  });
});

describe("the runs the history lists", () => {
  const item = (run_id: string, collection_id = "c1") => ({ run_id, collection_id }) as DataRunListItem;
  const unstored = (run_id: string, collection_id = "c1") => ({ item: item(run_id, collection_id), note: `waits ${run_id}` });
  it.each([
    ["runs not stored yet come first, newest first", [item("s1")], [unstored("u1"), unstored("u2")], "c1", [["u2", "waits u2"], ["u1", "waits u1"], ["s1", null]]],
    ["a run the stored list holds is listed once, as stored", [item("u1"), item("s1")], [unstored("u1")], "c1", [["u1", null], ["s1", null]]],
    ["another collection's run is left out of this collection's list", [], [unstored("u1", "c2")], "c1", []],
    ["and shown in the list of all", [], [unstored("u1", "c2")], null, [["u1", "waits u1"]]],
  ])("%s", (_case, stored, waiting, collectionId, expected) => {
    const listed = listedRuns(stored, waiting, collectionId);
    expect(listed.map((entry) => [entry.run_id, unstoredNote(waiting, stored, entry.run_id)])).toEqual(expected);
  });

  it("keeps each entry as given", () => {
    const stored = [item("s1")];
    const waiting = [unstored("u1")];
    const listed = listedRuns(stored, waiting, "c1");
    expect(listed[0]).toBe(waiting[0].item);
    expect(listed[1]).toBe(stored[0]);
  });
});
