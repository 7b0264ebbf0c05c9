import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DataRunConfig, DataRunRecord } from "../gen/commands";
import { setCollectionState } from "../collections/collection_store";
import { collection, request } from "../collections/fixtures.test_support";
import { setToastState, toastState } from "../workbench/toast_store";
import { ZERO_PROGRESS, finishedRunItem, listedRuns, unstoredNote } from "./runner_derive";
import {
  editRun,
  handleRunEvent,
  initialRunnerState,
  rerunFailed,
  runnerState,
  runOrderedRequests,
  runSelectedRequests,
  selectCell,
  setRunnerState,
  startRun,
} from "./runner_store";
import { answeringBridge as bridge } from "../bridge/answering_bridge.test_support";


const shop = collection("c1", "Shop", [], [request("a", "A", null), request("b", "B", null), request("c", "C", null)]);
const toasts = () => toastState.toasts.map((t) => [t.kind, t.title, t.message]);
const ids = (list: { id: string }[]) => list.map((r) => r.id);

function record(config: DataRunConfig, failing: string[] = []): DataRunRecord {
  const stat = (request_id: string) => ({
    column: 0, request_id, method: "GET", name: request_id, folder_path: null, runs: 1, passed: failing.includes(request_id) ? 0 : 1,
    failed: failing.includes(request_id) ? 1 : 0, errors: 0, skipped: 0, timed_runs: 1, min_ms: 1, avg_ms: 1, max_ms: 1,
    total_bytes: 0, tests_passed: 0, tests_failed: 0,
  });
  const summary = { run_id: "old", status: "completed" as const, total_rows: 1, progress: ZERO_PROGRESS, started_at: "", finished_at: "", message: null };
  return {
    run_id: "old", collection_id: "c1", collection_name: "Shop", scope_label: "Shop", environment_name: "", dataset_source: "",
    config, columns: [], rows: [], rows_truncated: false, summary,
    stats: { requests: ["c", "a", "b"].map(stat), tests: [], tests_truncated: false },
  };
}

const savedRow = (index: number) => ({ index, label: `Iteration ${index + 1}`, outcome: "pass" as const, steps: [], duration_ms: 1, note: null });
/** Answers the pages of a stored run of `total` rows whose record (without rows) is `head`,
 *  as `data_run_rows` does: the page of offset 0 carries the record. Each answer waits on `gate`. */
const pagesOf = (total: number, head: (args: Record<string, unknown>) => DataRunRecord = () => record({ collection_id: "c1" }), gate: () => Promise<void> = async () => {}) =>
  async (args: Record<string, unknown>) => {
    await gate();
    const offset = args.offset as number;
    const end = Math.min(total, offset + (args.limit as number));
    const rows = Array.from({ length: Math.max(0, end - offset) }, (_, i) => savedRow(offset + i));
    return offset === 0 ? { offset, total, rows, record: head(args) } : { offset, total, rows };
  };

beforeEach(() => {
  setToastState("toasts", []);
  setCollectionState({ collections: [shop] });
  setRunnerState({ ...initialRunnerState(), collectionId: "c1" });
});
afterEach(() => vi.unstubAllGlobals());

describe("editing a run", () => {
  it.each([
    ["an empty request list selects every request in the collection's order", [], ["a", "b", "c"], ["a", "b", "c"]],
    ["a request list becomes the order and the selection", ["c", "a"], ["c", "a", "b"], ["c", "a"]],
  ])("%s", (_case, requestIds, ordered, selected) => {
    handleRunEvent({ type: "started", run_id: "r1", collection_id: "c1", collection_name: "Shop", scope_label: "Shop", environment_name: "", dataset_source: "", columns: [], total_rows: 1, started_at: "" }, {
      collection_id: "c1", request_ids: requestIds, iterations: 3, delay_ms: 50,
    });
    setRunnerState("excluded", ["b"]);
    editRun();
    expect(runnerState.view).toBe("setup");
    expect([runnerState.iterations, runnerState.delayMs]).toEqual([3, 50]);
    expect(ids(runOrderedRequests())).toEqual(ordered);
    expect(ids(runSelectedRequests())).toEqual(selected);
  });

  it("a run that used a data set asks to load it again", () => {
    const started = { type: "started" as const, run_id: "r1", collection_id: "c1", collection_name: "Shop", scope_label: "Shop", environment_name: "", dataset_source: "d.csv", columns: [], total_rows: 1, started_at: "" };
    handleRunEvent(started, { collection_id: "c1", dataset_id: "ds-1" });
    editRun();
    expect(toasts()).toEqual([["info", "Load the data again", "This run used a data file; choose it again before running."]]);
  });
});

describe("run events", () => {
  it("events of another run are dropped", () => {
    const started = { type: "started" as const, run_id: "mine", collection_id: "c1", collection_name: "Shop", scope_label: "Shop", environment_name: "", dataset_source: "", columns: [], total_rows: 2, started_at: "" };
    handleRunEvent(started, { collection_id: "c1" });
    const stats = { requests: [], tests: [], tests_truncated: false };
    const row = { index: 0, label: "Iteration 1", outcome: "pass" as const, steps: [], duration_ms: 1, note: null };
    handleRunEvent({ type: "rows", run_id: "other", rows: [row], progress: { ...ZERO_PROGRESS, rows_done: 1 }, stats }, { collection_id: "c1" });
    handleRunEvent({ type: "finished", run_id: "other", summary: { ...record({ collection_id: "c1" }).summary, run_id: "other" }, stats }, { collection_id: "c1" });
    expect(runnerState.run?.rows).toEqual([]);
    expect(runnerState.run?.status).toBe("running");
    handleRunEvent({ type: "rows", run_id: "mine", rows: [row], progress: { ...ZERO_PROGRESS, rows_done: 1 }, stats }, { collection_id: "c1" });
    expect(runnerState.run?.rows.length).toBe(1);
    expect(runnerState.run?.progress.rows_done).toBe(1);
  });
});

describe("a run whose record waits for the database", () => {
  const waits = "The run's record is waiting for the database, which another program holds; it is written when the database is free";
  afterEach(() => vi.useRealTimers());

  it("is listed at once with the engine's word, and as stored once the history holds it", async () => {
    vi.useFakeTimers();
    let stored: ReturnType<typeof finishedRunItem>[] = [];
    const calls = bridge({ data_run_history: () => stored });
    const asked = () => calls.filter(([cmd]) => cmd === "data_run_history").length;
    const listed = () =>
      listedRuns(runnerState.history, runnerState.unstored, "c1").map((item) => [item.run_id, unstoredNote(runnerState.unstored, runnerState.history, item.run_id)]);
    handleRunEvent({ type: "started", run_id: "r1", collection_id: "c1", collection_name: "Shop", scope_label: "Shop", environment_name: "Dev", dataset_source: "", columns: [], total_rows: 1, started_at: "2027-01-01T00:00:00Z" }, { collection_id: "c1" });
    const summary = { ...record({ collection_id: "c1" }).summary, run_id: "r1", progress: { ...ZERO_PROGRESS, rows_done: 1, requests_sent: 2 } };
    const stats = { requests: [], tests: [], tests_truncated: false };
    handleRunEvent({ type: "finished", run_id: "r1", summary, stats, record_error: waits }, { collection_id: "c1" });
    expect(listed()).toEqual([["r1", waits]]);
    expect(runnerState.unstored[0].item).toMatchObject({ scope_label: "Shop", environment_name: "Dev", rows_done: 1, requests_sent: 2, status: "completed" });
    await vi.advanceTimersByTimeAsync(0);
    expect(asked()).toBe(1);
    // Asked again while it waits, each time a little later.
    await vi.advanceTimersByTimeAsync(1000);
    expect(asked()).toBe(2);
    expect(listed()).toEqual([["r1", waits]]);
    stored = [{ ...runnerState.unstored[0].item }];
    await vi.advanceTimersByTimeAsync(1500);
    expect(asked()).toBe(3);
    expect(listed()).toEqual([["r1", null]]);
    expect(runnerState.unstored).toEqual([]);
    // Nothing waits: the history is not asked again.
    await vi.advanceTimersByTimeAsync(60_000);
    expect(asked()).toBe(3);
  });

  it("opens from what the page holds while it waits, without asking the engine", async () => {
    const calls = bridge({ data_run_history: () => [], data_run_rows: () => Promise.reject({ kind: "NotFound", message: "This run is not in the run history any more." }) });
    const { openStoredRun } = await import("./runner_store");
    handleRunEvent({ type: "started", run_id: "r3", collection_id: "c1", collection_name: "Shop", scope_label: "Shop", environment_name: "", dataset_source: "", columns: [], total_rows: 1, started_at: "" }, { collection_id: "c1" });
    const summary = { ...record({ collection_id: "c1" }).summary, run_id: "r3" };
    handleRunEvent({ type: "finished", run_id: "r3", summary, stats: { requests: [], tests: [], tests_truncated: false }, record_error: waits }, { collection_id: "c1" });
    // Another run shown meanwhile, then the waiting one pressed in the history.
    setRunnerState({ run: null, view: "setup" });
    await openStoredRun("r3");
    expect([runnerState.view, runnerState.run?.runId, runnerState.run?.status]).toEqual(["results", "r3", "completed"]);
    expect(toasts().filter(([kind]) => kind === "error")).toEqual([]);
    expect(calls.filter(([cmd]) => cmd === "data_run_rows")).toEqual([]);
  });

  it("a stored run's finish adds nothing to wait for", async () => {
    bridge({ data_run_history: () => [] });
    handleRunEvent({ type: "started", run_id: "r2", collection_id: "c1", collection_name: "Shop", scope_label: "Shop", environment_name: "", dataset_source: "", columns: [], total_rows: 1, started_at: "" }, { collection_id: "c1" });
    handleRunEvent({ type: "finished", run_id: "r2", summary: { ...record({ collection_id: "c1" }).summary, run_id: "r2" }, stats: { requests: [], tests: [], tests_truncated: false } }, { collection_id: "c1" });
    expect(runnerState.unstored).toEqual([]);
  });
});

describe("starting", () => {
  it("with nothing selected warns and calls nothing", async () => {
    const calls = bridge({});
    setRunnerState("excluded", ["a", "b", "c"]);
    await startRun();
    expect(calls).toEqual([]);
    expect(toasts()).toEqual([["warning", "Nothing to run", "Pick at least one request."]]);
  });

  it("the setup becomes the configuration, requests in run order", async () => {
    const calls = bridge({ data_run_start: () => "run-1" });
    setRunnerState({ order: ["c", "b", "a"], excluded: ["b"], delayMs: 12.7, iterations: 2, stopOnFailure: true });
    await startRun();
    expect(calls[0][0]).toBe("data_run_start");
    expect(calls[0][1].config).toEqual({
      collection_id: "c1", folder_path: null, request_ids: ["c", "a"], dataset_id: null, iterations: 2,
      environment_id: null, delay_ms: 12, stop_on_failure: true,
    });
  });

  it("re-running the failed requests sends their ids in the order of the request stats", async () => {
    const calls = bridge({ data_run_rows: pagesOf(0, () => record({ collection_id: "c1", request_ids: ["a", "b", "c"], iterations: 4 }, ["a", "c"])), data_run_start: () => "run-2" });
    const { openStoredRun } = await import("./runner_store");
    await openStoredRun("old");
    await rerunFailed();
    const start = calls.find(([cmd]) => cmd === "data_run_start")!;
    expect(start[1].config).toEqual({ collection_id: "c1", request_ids: ["c", "a"], iterations: 4 });
  });

  it("a refused start says why", async () => {
    bridge({ data_run_start: () => Promise.reject({ kind: "InvalidInput", message: "Unknown collection" }) });
    await startRun();
    expect(toasts()).toEqual([["error", "Could not start the run", "Unknown collection"]]);
    expect(runnerState.starting).toBe(false);
  });
});

it("a cell's details apply only while it is still the selected one", async () => {
  const pending: Record<string, (value: unknown) => void> = {};
  bridge({ data_run_cell: (args) => new Promise((resolve) => (pending[`${args.row}:${args.step}`] = resolve)) });
  handleRunEvent({ type: "started", run_id: "r1", collection_id: "c1", collection_name: "Shop", scope_label: "Shop", environment_name: "", dataset_source: "", columns: [], total_rows: 1, started_at: "" }, { collection_id: "c1" });
  const first = selectCell(0, 0);
  const second = selectCell(1, 0);
  await vi.waitFor(() => expect(Object.keys(pending).sort()).toEqual(["0:0", "1:0"]));
  pending["1:0"]({ request_name: "second" });
  await second;
  pending["0:0"]({ request_name: "first" });
  await first;
  expect(runnerState.cell?.request_name).toBe("second");
});

describe("opening a stored run", () => {
  const rowsCalls = (calls: [string, Record<string, unknown>][]) =>
    calls.filter(([cmd]) => cmd === "data_run_rows").map(([, args]) => [args.runId, args.offset, args.limit]);

  it("shows the first page at once from one call and reads the rest by pages, in order", async () => {
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    let page = 0;
    const calls = bridge({ data_run_rows: pagesOf(2400, undefined, () => (page++ === 0 ? Promise.resolve() : held)) });
    const { openStoredRun, FIRST_ROWS_PAGE, ROWS_PAGE } = await import("./runner_store");
    const opened = openStoredRun("old");
    await vi.waitFor(() => expect(runnerState.run?.rowCount).toBe(FIRST_ROWS_PAGE));
    expect([runnerState.view, runnerState.run?.savedRows, runnerState.run?.fromHistory, runnerState.run?.collectionName]).toEqual(["results", 2400, true, "Shop"]);
    release();
    await opened;
    // The whole record is never asked for.
    expect(calls.map(([cmd]) => cmd).filter((cmd) => cmd !== "data_run_rows")).toEqual([]);
    expect(rowsCalls(calls)).toEqual([
      ["old", 0, FIRST_ROWS_PAGE],
      ["old", FIRST_ROWS_PAGE, ROWS_PAGE],
      ["old", FIRST_ROWS_PAGE + ROWS_PAGE, ROWS_PAGE],
      ["old", FIRST_ROWS_PAGE + 2 * ROWS_PAGE, ROWS_PAGE],
    ]);
    expect(runnerState.run?.rowCount).toBe(2400);
    expect(runnerState.run?.rows.map((r) => r.index)).toEqual(Array.from({ length: 2400 }, (_, i) => i));
  });

  it("the later pages wait until the first screen is drawn; a window that draws no frames still gets them", async () => {
    const frames: (() => void)[] = [];
    vi.stubGlobal("requestAnimationFrame", (callback: () => void) => frames.push(callback));
    const calls = bridge({ data_run_rows: pagesOf(300) });
    const { openStoredRun, FIRST_ROWS_PAGE } = await import("./runner_store");
    const opened = openStoredRun("old");
    await vi.waitFor(() => expect(frames.length).toBe(1));
    expect([rowsCalls(calls).length, runnerState.run?.rowCount]).toEqual([1, FIRST_ROWS_PAGE]);
    frames[0]();
    await opened;
    expect(runnerState.run?.rowCount).toBe(300);

    frames.length = 0;
    setRunnerState("run", null);
    const hidden = openStoredRun("old");
    await vi.waitFor(() => expect(frames.length).toBe(1));
    await hidden;
    expect(runnerState.run?.rowCount).toBe(300);
  });

  it.each([
    ["a run of no rows", 0, 1],
    ["a run within the first page", 7, 1],
  ])("%s reads one page", async (_case, total, pages) => {
    const calls = bridge({ data_run_rows: pagesOf(total) });
    const { openStoredRun } = await import("./runner_store");
    await openStoredRun("old");
    expect(rowsCalls(calls).length).toBe(pages);
    expect([runnerState.run?.rowCount, runnerState.run?.savedRows]).toEqual([total, total]);
  });

  it("a run pressed while another opens wins, whichever answers first", async () => {
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    bridge({
      data_run_rows: async (args) =>
        args.runId === "old"
          ? held.then(() => pagesOf(1000, () => ({ ...record({ collection_id: "c1" }), run_id: "old" }))(args))
          : pagesOf(3, () => ({ ...record({ collection_id: "c1" }), run_id: "newer" }))(args),
    });
    const { openStoredRun } = await import("./runner_store");
    const first = openStoredRun("old");
    await openStoredRun("newer");
    release();
    await first;
    expect([runnerState.run?.runId, runnerState.run?.rowCount]).toEqual(["newer", 3]);
  });

  it("another run shown while pages come stops them", async () => {
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    let page = 0;
    bridge({
      data_run_rows: async (args) =>
        args.runId === "old"
          ? pagesOf(5000, () => ({ ...record({ collection_id: "c1" }), run_id: "old" }), () => (page++ === 0 ? Promise.resolve() : held))(args)
          : pagesOf(3, () => ({ ...record({ collection_id: "c1" }), run_id: "newer" }))(args),
    });
    const { openStoredRun, FIRST_ROWS_PAGE } = await import("./runner_store");
    const first = openStoredRun("old");
    await vi.waitFor(() => expect(runnerState.run?.rowCount).toBe(FIRST_ROWS_PAGE));
    await openStoredRun("newer");
    release();
    await first;
    expect([runnerState.run?.runId, runnerState.run?.rowCount]).toEqual(["newer", 3]);
  });

  it.each([
    ["the first page", () => Promise.reject({ kind: "NotFound", message: "This run is not in the run history any more." }), null],
    ["a later page", (args: Record<string, unknown>) => (args.offset === 0 ? pagesOf(3000)(args) : Promise.reject({ kind: "StorageError", message: "This run is not in the run history any more." })), 40],
  ])("a failure reading %s says why", async (_case, answer, shown) => {
    bridge({ data_run_rows: answer });
    const { openStoredRun } = await import("./runner_store");
    await openStoredRun("old");
    expect(toasts()).toEqual([["error", "Could not open the run", "This run is not in the run history any more."]]);
    expect(runnerState.run?.rowCount ?? null).toBe(shown);
  });
});

describe("exporting the shown run", () => {
  const stored = async (answers: Record<string, (args: Record<string, unknown>) => unknown>) => {
    const calls = bridge({ data_run_rows: pagesOf(0, () => ({ ...record({ collection_id: "c1" }), scope_label: "Shop / Auth" })), ...answers });
    const { openStoredRun } = await import("./runner_store");
    await openStoredRun("old");
    return calls;
  };
  type Answer = () => unknown;
  const cases: [string, Answer, Answer, string[][], boolean][] = [
    ["a chosen path is written", () => "/tmp/out.xml", () => null, [["success", "Results exported", "/tmp/out.xml"]], true],
    ["a cancelled dialog does nothing", () => null, () => null, [], false],
    ["a refused export says why", () => "/tmp/out.xml", () => Promise.reject({ kind: "Io", message: "disk full" }), [["error", "Export failed", "disk full"]], true],
    ["a failed dialog says why", () => Promise.reject(new Error("no dialog")), () => null, [["error", "Export failed", "no dialog"]], false],
  ];
  it.each(cases)("%s", async (_case, dialog, exported, expected, wrote) => {
    const calls = await stored({ "plugin:dialog|save": dialog, data_run_export: exported });
    const { exportRun } = await import("./runner_store");
    await exportRun("junit");
    const save = calls.find(([cmd]) => cmd === "plugin:dialog|save")!;
    expect(save[1].options).toEqual({ title: "Export run results", defaultPath: "shop-auth-.xml", filters: [{ name: "JUnit XML report", extensions: ["xml"] }] });
    expect(calls.filter(([cmd]) => cmd === "data_run_export").map(([, args]) => args)).toEqual(wrote ? [{ runId: "old", format: "junit", path: "/tmp/out.xml" }] : []);
    expect(toasts()).toEqual(expected);
  });
});
