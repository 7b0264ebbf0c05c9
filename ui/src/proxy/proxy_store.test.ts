import { beforeEach, describe, expect, it } from "vitest";
import type { CommandReply, ProxyExchangeDetail, ProxyExchangeSummary } from "../gen/commands";
import { setToastState, toastState } from "../workbench/toast_store";
import { mergeExchanges } from "./proxy_merge";
import {
  defaultProxyStatus,
  deleteProxyExchange,
  handleProxyEvent,
  proxyState,
  selectExchange,
  setProxyFollow,
  setProxyStoreEnv,
  type ProxyStoreEnv,
} from "./proxy_store";
import { detailOf, exchange } from "./proxy_fixtures.test_support";

const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => exchange(to - i));

describe("merging a feed batch", () => {
  it("replaces a listed row in place however deep it is", () => {
    const list = range(1, 5000);
    const deep = list[2999];
    const { list: next, added, updated } = mergeExchanges(list, [{ ...deep, status: 500 }]);
    expect(added).toEqual([]);
    expect([...updated]).toEqual([deep.id]);
    expect(next.length).toBe(5000);
    expect(next.filter((r) => r.id === deep.id)).toEqual([{ ...deep, status: 500 }]);
    expect(next.indexOf(next.find((r) => r.id === deep.id)!)).toBe(2999);
  });
  it("puts new rows in front by seq and drops the oldest beyond 5000", () => {
    const { list: next, added } = mergeExchanges(range(1, 5000), [exchange(5002), exchange(5001)]);
    expect(added.map((r) => r.seq)).toEqual([5002, 5001]);
    expect(next.length).toBe(5000);
    expect(next.slice(0, 3).map((r) => r.seq)).toEqual([5002, 5001, 5000]);
    expect(next[next.length - 1].seq).toBe(3);
  });
  it("keeps the later copy of an exchange that comes twice in one batch", () => {
    const { list: next } = mergeExchanges([], [exchange(1, { state: "pending", status: null }), exchange(1)]);
    expect(next).toEqual([exchange(1)]);
  });
});

/** A scripted engine and a clock whose timers run when the test says. */
function fakeEnv(list: ProxyExchangeSummary[] = []) {
  const calls: string[] = [];
  let timers: { at: number; run: () => void }[] = [];
  let now = 0;
  let deleteReply: CommandReply<boolean> = { status: "ok", data: true };
  const env: Partial<ProxyStoreEnv> = {
    desktop: () => true,
    refreshHealth: () => {},
    later: (run, ms) => {
      const timer = { at: now + ms, run };
      timers.push(timer);
      return timer;
    },
    cancel: (handle) => (timers = timers.filter((t) => t !== handle)),
    commands: {
      proxyExchangeDetail: async (id: string): Promise<CommandReply<ProxyExchangeDetail>> => {
        calls.push(`detail ${id}`);
        return { status: "ok", data: detailOf(exchange(Number(id.slice(1)))) };
      },
      proxyDeleteExchange: async (id: string) => {
        calls.push(`delete ${id}`);
        return deleteReply;
      },
      proxyListExchanges: async () => {
        calls.push("list");
        return { status: "ok", data: list };
      },
    } as unknown as ProxyStoreEnv["commands"],
  };
  setProxyStoreEnv(env);
  return {
    calls,
    refuseDelete: () => (deleteReply = { status: "error", error: { kind: "Internal", message: "disk full" } }),
    advance(ms: number) {
      now += ms;
      const due = timers.filter((t) => t.at <= now);
      timers = timers.filter((t) => t.at > now);
      for (const t of due) t.run();
    },
  };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("the proxy store's feed", () => {
  beforeEach(() => setToastState("toasts", []));

  it("selects the newest new row when nothing is selected, and with follow on", async () => {
    const engine = fakeEnv();
    handleProxyEvent({ type: "exchanges", exchanges: [exchange(1), exchange(2)] });
    await settle();
    expect(proxyState.selectedId).toBe("x2");
    expect(proxyState.fresh).toEqual({ x1: true, x2: true });
    handleProxyEvent({ type: "exchanges", exchanges: [exchange(3)] });
    await settle();
    expect(proxyState.selectedId).toBe("x2");
    setProxyFollow(true);
    handleProxyEvent({ type: "exchanges", exchanges: [exchange(4)] });
    await settle();
    expect(proxyState.selectedId).toBe("x4");
    engine.advance(1500);
    expect(proxyState.fresh).toEqual({});
  });

  it("reloads the selected exchange once, quietly, 150 ms after the last of its updates", async () => {
    const engine = fakeEnv();
    handleProxyEvent({ type: "exchanges", exchanges: [exchange(1)] });
    await settle();
    expect(engine.calls).toEqual(["detail x1"]);
    for (const status of [201, 202, 203]) {
      handleProxyEvent({ type: "exchanges", exchanges: [exchange(1, { status })] });
      engine.advance(100);
    }
    expect(engine.calls).toEqual(["detail x1"]);
    engine.advance(50);
    expect(proxyState.detailLoading).toBe(false);
    await settle();
    expect(engine.calls).toEqual(["detail x1", "detail x1"]);
    engine.advance(1000);
    await settle();
    expect(engine.calls.length).toBe(2);
  });

  it("drops a detail reply that a newer selection overtook", async () => {
    fakeEnv();
    const first = selectExchange("x1");
    const second = selectExchange("x2");
    await Promise.all([first, second]);
    expect(proxyState.detail?.summary.id).toBe("x2");
    await selectExchange(null);
    expect(proxyState.detail).toBeNull();
  });
});

describe("deleting an exchange", () => {
  beforeEach(() => setToastState("toasts", []));

  it("selects the row that took its place, else the last, else none", async () => {
    fakeEnv();
    handleProxyEvent({ type: "exchanges", exchanges: [exchange(1), exchange(2), exchange(3)] });
    await settle();
    await selectExchange("x2");
    await deleteProxyExchange("x2");
    expect(proxyState.exchanges.map((r) => r.id)).toEqual(["x3", "x1"]);
    expect(proxyState.selectedId).toBe("x1");
    await deleteProxyExchange("x1");
    expect(proxyState.selectedId).toBe("x3");
    await deleteProxyExchange("x3");
    expect(proxyState.selectedId).toBeNull();
  });

  it("a refused delete is said and the listing brings the row back", async () => {
    const rows = [exchange(2), exchange(1)];
    const engine = fakeEnv(rows);
    handleProxyEvent({ type: "exchanges", exchanges: rows });
    await settle();
    engine.refuseDelete();
    await deleteProxyExchange("x1");
    expect(toastState.toasts.map((t) => [t.title, t.message])).toEqual([["Could not delete the exchange", "disk full"]]);
    expect(engine.calls.slice(-2)).toEqual(["delete x1", "list"]);
    expect(proxyState.exchanges.map((r) => r.id)).toEqual(["x2", "x1"]);
  });
});

describe("the sidebar's capture counter", () => {
  const status = (running: boolean, captured: number) => ({ type: "status" as const, status: { ...defaultProxyStatus(), running, captured } });
  const counter = () => proxyState.status.captured;

  it("is the engine's count: a clear leaves it, new rows add to it until the next status, a restart starts it at 0", async () => {
    fakeEnv();
    handleProxyEvent(status(true, 3));
    expect(counter()).toBe(3);
    handleProxyEvent({ type: "cleared" });
    expect(proxyState.exchanges).toEqual([]);
    expect(counter()).toBe(3);
    handleProxyEvent({ type: "exchanges", exchanges: [exchange(4), exchange(5)] });
    await settle();
    expect(counter()).toBe(5);
    // An update of a listed row is no new capture.
    handleProxyEvent({ type: "exchanges", exchanges: [exchange(5, { status: 500 })] });
    await settle();
    expect(counter()).toBe(5);
    handleProxyEvent(status(true, 8));
    expect(counter()).toBe(8);
    handleProxyEvent(status(false, 8));
    handleProxyEvent({ type: "exchanges", exchanges: [exchange(9)] });
    await settle();
    expect(counter()).toBe(8);
    handleProxyEvent(status(true, 0));
    expect(counter()).toBe(0);
    handleProxyEvent({ type: "exchanges", exchanges: [exchange(10)] });
    await settle();
    expect(counter()).toBe(1);
  });
});
