import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createRoot, createSignal } from "solid-js";
import { createLiveLog, type LiveLogOptions, type LiveLogSession } from "./live_log";

interface Entry {
  name: string;
}

/** A session whose log the test grows, trims and clears by hand. */
function fakeSession(names: string[]) {
  const [version, setVersion] = createSignal(0);
  const log = { entries: names.map((name) => ({ name })), base: 0, epoch: 0, version };
  const session: LiveLogSession<Entry> & { cleared: number } = {
    log,
    cleared: 0,
    clear() {
      this.cleared += 1;
    },
  };
  return {
    session,
    append: (...more: string[]) => {
      log.entries.push(...more.map((name) => ({ name })));
      setVersion((n) => n + 1);
    },
    trim: (drop: number) => {
      log.entries = log.entries.slice(drop);
      log.base += drop;
      log.epoch += 1;
      setVersion((n) => n + 1);
    },
  };
}

function logOf(options: Partial<LiveLogOptions<Entry>> & Pick<LiveLogOptions<Entry>, "session">) {
  let dispose!: () => void;
  const log = createRoot((d) => {
    dispose = d;
    return createLiveLog<Entry>({ filter: () => null, rowHeight: 10, overscan: 1, ...options });
  });
  return { log, dispose };
}

const names = (log: ReturnType<typeof logOf>["log"]) =>
  Array.from({ length: log.rowCount() }, (_, row) => log.entryAt(row)?.name);

beforeEach(() => {
  vi.stubGlobal("requestAnimationFrame", () => 0);
});
afterEach(() => vi.unstubAllGlobals());

describe("live log rows", () => {
  it("shows every kept entry, or those the filter passes, as the log grows and trims", () => {
    const fake = fakeSession(["a1", "b2", "a3"]);
    const [filtering, setFiltering] = createSignal(false);
    const { log, dispose } = logOf({
      session: () => fake.session,
      filter: () => (filtering() ? { key: "a", passes: (e: Entry) => e.name.startsWith("a") } : null),
    });
    expect(names(log)).toEqual(["a1", "b2", "a3"]);
    setFiltering(true);
    expect([log.filtering(), ...names(log)]).toEqual([true, "a1", "a3"]);
    fake.append("a4", "b5");
    expect(names(log)).toEqual(["a1", "a3", "a4"]);
    fake.trim(2);
    expect(names(log)).toEqual(["a3", "a4"]);
    expect([log.retained(), log.base(), log.entryAt(2)]).toEqual([3, 2, undefined]);
    dispose();
  });

  it("has no rows without a session", () => {
    const { log, dispose } = logOf({ session: () => undefined });
    expect([log.rowCount(), log.entryAt(0), log.retained(), log.base(), log.drawnRows()]).toEqual([0, undefined, 0, 0, []]);
    dispose();
  });
});

describe("live log window", () => {
  it("draws the rows in view and the overscan, and places appended rows after the others", () => {
    const fake = fakeSession(Array.from({ length: 100 }, (_, i) => `e${i}`));
    const { log, dispose } = logOf({ session: () => fake.session });
    log.viewed(30, 0);
    expect(log.drawnRows()).toEqual([0, 1, 2, 3, 4, 5]);
    expect([log.topOf(3), log.totalHeight()]).toEqual([30, 1000]);
    fake.append("e100");
    expect(log.totalHeight()).toBe(1010);
    dispose();
  });

  it("places measured rows at their drawn height, and rows never drawn at the commonest one", () => {
    const fake = fakeSession(Array.from({ length: 10 }, (_, i) => `e${i}`));
    const { log, dispose } = logOf({ session: () => fake.session, measured: true });
    expect(log.totalHeight()).toBe(100);
    for (const row of [0, 1, 2]) log.rowDrawn(row, 20);
    log.rowDrawn(3, 50);
    log.rowsSettled();
    // Rows 4 to 9 were never drawn: they take the height seen most, 20 px.
    expect([log.topOf(3), log.topOf(4), log.totalHeight()]).toEqual([60, 110, 230]);
    log.rowDrawn(5, 0);
    log.rowsSettled();
    expect(log.totalHeight()).toBe(230);
    dispose();
  });
});

describe("live log selection", () => {
  it("toggles the selected entry, drops it with a new session, and clears with the log", () => {
    const first = fakeSession(["a", "b"]);
    const second = fakeSession(["c"]);
    const [session, setSession] = createSignal(first.session);
    const { log, dispose } = logOf({ session });
    const a = log.entryAt(0)!;
    log.pick(a);
    expect(log.selected()).toBe(a);
    log.pick(a);
    expect(log.selected()).toBeNull();
    log.pick(a);
    setSession(second.session);
    expect(log.selected()).toBeNull();
    log.pick(log.entryAt(0)!);
    log.clear();
    expect([log.selected(), second.session.cleared]).toEqual([null, 1]);
    dispose();
  });
});
