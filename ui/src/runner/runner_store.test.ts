import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DataRunConfig, DataRunRecord } from "../gen/commands";
import { setCollectionState } from "../collections/collection_store";
import { collection, request } from "../collections/fixtures.test_support";
import { setToastState, toastState } from "../workbench/toast_store";
import { ZERO_PROGRESS } from "./runner_derive";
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
/** A stored run of `count` saved iterations. */
const recordOfRows = (count: number, runId = "old"): DataRunRecord => ({
  ...record({ collection_id: "c1" }),
  run_id: runId,
  rows: Array.from({ length: count }, (_, i) => savedRow(i)),
});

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
    const calls = bridge({ data_run_record: () => record({ collection_id: "c1", request_ids: ["a", "b", "c"], iterations: 4 }, ["a", "c"]), data_run_start: () => "run-2" });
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
  it("shows every saved iteration from the one record", async () => {
    const calls = bridge({ data_run_record: () => recordOfRows(400) });
    const { openStoredRun } = await import("./runner_store");
    await openStoredRun("old");
    expect(calls.map(([cmd, args]) => [cmd, args.runId])).toEqual([["data_run_record", "old"]]);
    expect([runnerState.view, runnerState.run?.rowCount, runnerState.run?.savedRows, runnerState.run?.fromHistory]).toEqual(["results", 400, 400, true]);
    expect(runnerState.run?.rows.map((r) => r.index)).toEqual(Array.from({ length: 400 }, (_, i) => i));
  });

  it("a run pressed while another opens wins, whichever answers first", async () => {
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    bridge({ data_run_record: async (args) => (args.runId === "old" ? held.then(() => recordOfRows(1000, "old")) : recordOfRows(3, "newer")) });
    const { openStoredRun } = await import("./runner_store");
    const first = openStoredRun("old");
    await openStoredRun("newer");
    release();
    await first;
    expect([runnerState.run?.runId, runnerState.run?.rowCount]).toEqual(["newer", 3]);
  });

  it("a failure says why and shows nothing", async () => {
    bridge({ data_run_record: () => Promise.reject({ kind: "NotFound", message: "This run is not in the run history any more." }) });
    const { openStoredRun } = await import("./runner_store");
    await openStoredRun("old");
    expect(toasts()).toEqual([["error", "Could not open the run", "This run is not in the run history any more."]]);
    expect(runnerState.run).toBeNull();
  });
});

describe("exporting the shown run", () => {
  const stored = async (answers: Record<string, (args: Record<string, unknown>) => unknown>) => {
    const calls = bridge({ data_run_record: () => ({ ...record({ collection_id: "c1" }), scope_label: "Shop / Auth" }), ...answers });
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
