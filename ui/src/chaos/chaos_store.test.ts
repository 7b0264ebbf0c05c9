import { beforeEach, describe, expect, it } from "vitest";
import type { ChaosLogDetail, ChaosLogEntry, ChaosPolicy, ChaosPreset, CommandReply, MockStateEntry } from "../gen/commands";
import { clearCallLog, logDetail, selectLogRow, setLogSelectionEnv } from "../mock/calllog/log_selection";
import { handleMockEvent, mockState, setMockState, setMockStoreEnv } from "../mock/mock_store";
import { clearSharedState, deleteStateKey, setStateActionsEnv } from "../mock/state/state_actions";
import { setToastState, toastState } from "../workbench/toast_store";
import { chaosBadgeCount, clearChaosBadge } from "./chaos_badge";
import { defaultPolicy } from "./chaos_rules";
import {
  applyPreset,
  chaosPolicy,
  editPolicy,
  nudge,
  probe,
  runProbe,
  SAVE_DELAY_MS,
  setChaosStoreEnv,
  switchChaos,
  NUDGE_MS,
} from "./chaos_store";

/** A clock whose timers run when told, and a scripted engine that records what it was sent. */
function fakeWorld(view = "request") {
  let now = 0;
  let timers: { at: number; run: () => void; id: number }[] = [];
  let nextId = 1;
  const saved: ChaosPolicy[] = [];
  let viewMode = view;
  let probeReply: CommandReply<unknown> = { status: "ok", data: { url: "u", hits: [] } };
  setMockStoreEnv({ desktop: () => true, refreshHealth: () => {}, later: () => 0 });
  setMockState("policy", defaultPolicy());
  setChaosStoreEnv({
    desktop: () => true,
    later: (run, ms) => {
      const id = nextId++;
      timers.push({ at: now + ms, run, id });
      return id;
    },
    cancel: (id) => (timers = timers.filter((t) => t.id !== id)),
    viewMode: () => viewMode,
    showLab: () => (viewMode = "chaos"),
    commands: {
      chaosSetPolicy: async (policy: ChaosPolicy) => {
        saved.push(JSON.parse(JSON.stringify(policy)));
        return { status: "ok", data: policy };
      },
      chaosProbe: async () => probeReply,
    } as never,
  });
  clearChaosBadge();
  setToastState("toasts", []);
  return {
    saved,
    view: () => viewMode,
    setView: (mode: string) => (viewMode = mode),
    setProbeReply: (reply: CommandReply<unknown>) => (probeReply = reply),
    advance: (ms: number) => {
      now += ms;
      const due = timers.filter((t) => t.at <= now);
      timers = timers.filter((t) => t.at > now);
      for (const t of due) t.run();
    },
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function chaosRow(seq: number, chaos: ChaosLogEntry["chaos"]): ChaosLogEntry {
  return { id: `e${seq}`, seq, server_id: "s1", chaos, status: 503, outcome: "responded" } as ChaosLogEntry;
}

describe("chaos policy edits", () => {
  it("sends edits within 250 ms as one save, and a save now cancels the pending one", async () => {
    const world = fakeWorld();
    editPolicy((p) => (p.latency.probability = 10));
    world.advance(100);
    editPolicy((p) => (p.latency.probability = 20));
    world.advance(SAVE_DELAY_MS - 1);
    expect(world.saved.length).toBe(0);
    world.advance(1);
    await settle();
    expect(world.saved.map((p) => p.latency.probability)).toEqual([20]);

    editPolicy((p) => (p.error.probability = 5));
    editPolicy((p) => (p.url_filter = "/orders"), { keepPreset: true, now: true });
    world.advance(SAVE_DELAY_MS);
    await settle();
    expect(world.saved.length).toBe(2);
    expect(world.saved[1]).toMatchObject({ url_filter: "/orders", error: { probability: 5 } });
  });

  it("a preset keeps the switch, targets and URL filter and is marked until a fault is moved", async () => {
    const world = fakeWorld();
    editPolicy(
      (p) => {
        p.targets = { mock: false, proxy: true, outbound: true };
        p.url_filter = "/payments/*";
        p.enabled = true;
      },
      { now: true },
    );
    const outage: ChaosPreset = {
      id: "outage-503",
      name: "Server outage",
      description: "",
      policy: { ...defaultPolicy(), enabled: false, url_filter: "", error: { probability: 100, statuses: [503] } },
    };
    applyPreset(outage);
    expect(chaosPolicy()).toMatchObject({
      enabled: true,
      targets: { mock: false, proxy: true, outbound: true },
      url_filter: "/payments/*",
      preset: "outage-503",
      error: { probability: 100 },
    });
    editPolicy((p) => (p.error.probability = 90));
    expect(chaosPolicy().preset).toBeNull();
    world.advance(SAVE_DELAY_MS);
    await settle();
    expect(world.saved.at(-1)).toMatchObject({ preset: null, error: { probability: 90 } });
  });
});

describe("starting chaos", () => {
  it("refuses a start that would break nothing and pulses the step to do first", () => {
    const cases: [boolean, 1 | 2][] = [
      [true, 2],
      [false, 1],
    ];
    for (const [target, step] of cases) {
      const world = fakeWorld();
      setMockState("policy", "targets", "mock", target);
      switchChaos(true);
      expect(world.saved.length).toBe(0);
      expect(chaosPolicy().enabled).toBe(false);
      expect(world.view()).toBe("chaos");
      expect(nudge()).toBe(step);
      world.advance(NUDGE_MS - 1);
      expect(nudge()).toBe(step);
      world.advance(1);
      expect(nudge()).toBeNull();
    }
  });

  it("starts at once when ready", () => {
    const world = fakeWorld();
    setMockState("policy", "error", "probability", 100);
    switchChaos(true);
    expect(world.saved.map((p) => p.enabled)).toEqual([true]);
    expect(nudge()).toBeNull();
  });
});

describe("chaos feed rows", () => {
  it("count applied actions and raise the badge only while the Lab is elsewhere", () => {
    const world = fakeWorld("mock_chaos");
    setMockState("stats", { injected: 0, latency: 0, errors: 0, drops: 0, corruptions: 0 });
    handleMockEvent({
      type: "log",
      entries: [
        chaosRow(1, [{ kind: "latency", ms: 5 }, { kind: "error", status: 503 }]),
        chaosRow(2, [{ kind: "skipped", fault: "corrupt", reason: "no body" }]),
        chaosRow(3, [{ kind: "hang", ms: 100 }, { kind: "truncate", original: 9, kept: 2 }]),
        chaosRow(4, []),
      ],
    });
    expect({ ...mockState.stats }).toEqual({ injected: 2, latency: 1, errors: 1, drops: 1, corruptions: 1 });
    expect(chaosBadgeCount()).toBe(2);
    world.setView("chaos");
    handleMockEvent({ type: "log", entries: [chaosRow(5, [{ kind: "reset" }])] });
    expect(chaosBadgeCount()).toBe(2);
    world.setView("request");
    handleMockEvent({ type: "log", entries: Array.from({ length: 150 }, (_, i) => chaosRow(10 + i, [{ kind: "reset" }])) });
    expect(chaosBadgeCount()).toBe(152);
    handleMockEvent({ type: "cleared" });
    expect(chaosBadgeCount()).toBe(0);
  });
});

describe("the test run", () => {
  it("keeps the last result while running and drops it on a failure", async () => {
    const world = fakeWorld();
    await runProbe("s1", "/");
    expect(probe.result?.url).toBe("u");
    world.setProbeReply({ status: "error", error: { kind: "InvalidConfig", message: "The mock server is not running." } });
    const running = runProbe("s1", "/");
    expect(probe.running).toBe(true);
    expect(probe.result?.url).toBe("u");
    await running;
    expect(probe).toMatchObject({ running: false, result: null, error: "The mock server is not running." });
  });
});

describe("the call log selection and clear", () => {
  beforeEach(() => fakeWorld());

  it("keeps the detail of the newest selection when an older reply arrives last", async () => {
    const replies: Record<string, (reply: CommandReply<ChaosLogDetail>) => void> = {};
    setLogSelectionEnv({
      desktop: () => true,
      commands: {
        chaosLogDetail: (id: string) => new Promise((resolve) => (replies[id] = resolve)),
        chaosClearLog: async () => ({ status: "ok", data: null }),
      } as never,
    });
    const a = selectLogRow("a");
    const b = selectLogRow("b");
    replies.b({ status: "ok", data: { entry: { id: "b" } } as ChaosLogDetail });
    await b;
    replies.a({ status: "ok", data: { entry: { id: "a" } } as ChaosLogDetail });
    await a;
    expect(mockState.selectedLogId).toBe("b");
    expect(logDetail.detail?.entry.id).toBe("b");

    const c = selectLogRow("c");
    replies.c({ status: "error", error: { kind: "NotFound", message: "No log entry c" } });
    await c;
    expect(logDetail).toMatchObject({ detail: null, detailError: "No log entry c" });
    await selectLogRow(null);
    expect(logDetail).toMatchObject({ detail: null, detailError: null });
  });

  it("a refused clear leaves the page cleared and says so", async () => {
    setLogSelectionEnv({
      desktop: () => true,
      commands: {
        chaosLogDetail: async () => ({ status: "ok", data: { entry: { id: "e1" } } }),
        chaosClearLog: async () => ({ status: "error", error: { kind: "Internal", message: "disk full" } }),
      } as never,
    });
    handleMockEvent({ type: "log", entries: [chaosRow(1, [{ kind: "reset" }])] });
    await selectLogRow("e1");
    await clearCallLog();
    expect(mockState.log.length).toBe(0);
    expect(mockState.selectedLogId).toBeNull();
    expect(logDetail.detail).toBeNull();
    expect(mockState.stats.injected).toBe(0);
    expect(chaosBadgeCount()).toBe(0);
    expect(toastState.toasts.map((t) => [t.title, t.message])).toEqual([["Could not clear the log", "disk full"]]);
  });
});

describe("shared state edits", () => {
  it("a refused delete or clear lists again what the engine holds", async () => {
    fakeWorld();
    const held: MockStateEntry[] = [{ key: "k", value: '"v"', size: 3 }];
    let listed = 0;
    setStateActionsEnv({
      desktop: () => true,
      commands: {
        mockStateDelete: async () => ({ status: "error", error: { kind: "Internal", message: "locked" } }),
        mockStateClear: async () => ({ status: "error", error: { kind: "Internal", message: "locked" } }),
        mockStateList: async () => (listed++, { status: "ok", data: held }),
        mockStateSet: async () => ({ status: "ok", data: held }),
      } as never,
    });
    setMockState({ sharedState: [], sharedStateKeys: 0 });
    await deleteStateKey("k");
    expect(mockState.sharedState.map((r) => r.key)).toEqual(["k"]);
    setMockState({ sharedState: [], sharedStateKeys: 0 });
    await clearSharedState();
    expect(mockState.sharedStateKeys).toBe(1);
    expect(listed).toBe(2);
    expect(toastState.toasts.map((t) => t.title)).toEqual(["Key not deleted", "Shared state not cleared"]);
  });
});
