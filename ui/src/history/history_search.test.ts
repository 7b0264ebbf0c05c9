import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearAllHistory, deleteHistoryEntry, searchHistoryEntries } from "./history_actions";
import { historyState, setHistoryState } from "./history_store";

function answer(query: string, total = 3) {
  return { entries: [{ id: `for-${query}`, url: `http://127.0.0.1/${query}` }], total_indexed: total, elapsed_us: 1200 };
}

/** A bridge whose answers arrive only when the test releases them, in any order. */
function deferredBridge() {
  const pending: { cmd: string; args: Record<string, unknown>; resolve: (v: unknown) => void; reject: (v: unknown) => void }[] = [];
  vi.stubGlobal("window", {
    __CORVANITE_BRIDGE__: {
      invoke: (cmd: string, args: Record<string, unknown> = {}) =>
        new Promise((resolve, reject) => pending.push({ cmd, args, resolve, reject })),
      registerChannel: () => 1,
      unregisterChannel: () => {},
    },
  });
  return pending;
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("history search", () => {
  beforeEach(() => setHistoryState({ historyQuery: "", historySearch: { entries: [], total_indexed: 0, elapsed_us: 0 } }));
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["a, ab, abc", [0, 1, 2]],
    ["abc, ab, a", [2, 1, 0]],
    ["ab, abc, a", [1, 2, 0]],
    ["a, abc, ab", [0, 2, 1]],
  ])("shows only the answer for the newest query when the answers arrive in the order %s", async (_order, order) => {
    const pending = deferredBridge();
    const searches = ["a", "ab", "abc"].map((q) => searchHistoryEntries(q));
    expect(historyState.historyQuery).toBe("abc");
    expect(pending.map((p) => [p.cmd, p.args])).toEqual([
      ["search_history", { query: "a", limit: 50 }],
      ["search_history", { query: "ab", limit: 50 }],
      ["search_history", { query: "abc", limit: 50 }],
    ]);
    for (const i of order) {
      pending[i].resolve(answer(pending[i].args.query as string));
      await settle();
    }
    await Promise.all(searches);
    expect(historyState.historySearch.entries.map((e) => e.id)).toEqual(["for-abc"]);
  });

  it("drops a deleted entry before the engine answers, and the next search brings it back when the engine kept it", async () => {
    const pending = deferredBridge();
    setHistoryState("historySearch", { entries: [{ id: "one" }, { id: "two" }] as never, total_indexed: 2, elapsed_us: 0 });
    const deleting = deleteHistoryEntry("one");
    expect(historyState.historySearch.entries.map((e) => e.id)).toEqual(["two"]);
    pending[0].reject({ kind: "StorageError", message: "database is locked" });
    await settle();
    expect(pending[1].cmd).toBe("search_history");
    pending[1].resolve({ entries: [{ id: "one" }, { id: "two" }], total_indexed: 2, elapsed_us: 0 });
    await deleting;
    expect(historyState.historySearch.entries.map((e) => e.id)).toEqual(["one", "two"]);
  });

  it("a search answer that arrives after a clear began is dropped", async () => {
    const pending = deferredBridge();
    setHistoryState("historySearch", { entries: [{ id: "old" }] as never, total_indexed: 1, elapsed_us: 0 });
    const slow = searchHistoryEntries("old");
    // The page's own confirmation answers yes.
    vi.stubGlobal("window", { ...window, confirm: () => true });
    const clearing = clearAllHistory();
    await settle();
    const clear = pending.find((p) => p.cmd === "plugin:dialog|message");
    clear?.reject("no dialog plugin");
    await settle();
    await settle();
    const search = pending.find((p) => p.cmd === "search_history")!;
    search.resolve(answer("old", 1));
    await settle();
    expect(historyState.historySearch.entries).toEqual([]);
    const clearCall = pending.find((p) => p.cmd === "clear_history")!;
    clearCall.resolve(1);
    await settle();
    pending.filter((p) => p.cmd === "search_history").at(-1)!.resolve({ entries: [], total_indexed: 0, elapsed_us: 10 });
    await Promise.all([slow, clearing]);
    expect(historyState.historyQuery).toBe("");
    expect(historyState.historySearch.entries).toEqual([]);
    expect(historyState.historySearch.total_indexed).toBe(0);
  });
});
