import { beforeEach, describe, expect, it } from "vitest";
import type { ChaosLogEntry, CommandReply, MockCreateResult, MockRoute, MockServerStatus } from "../gen/commands";
import { setToastState, toastState } from "../workbench/toast_store";
import {
  createMockServer,
  deleteMockServer,
  handleMockEvent,
  loadRoutes,
  mockState,
  setMockStoreEnv,
  setServerList,
  type MockStoreEnv,
} from "./mock_store";

function server(id: string, fields: Partial<MockServerStatus> = {}): MockServerStatus {
  return {
    config: { id, name: `Server ${id}`, port: 45126, listen_all: false, cors: true, delay_ms: 0, autostart: true, collection_id: null },
    running: true,
    base_url: "http://127.0.0.1:45126",
    error: null,
    stats: { requests: 0, matched: 0, unmatched: 0 },
    route_count: 3,
    enabled_route_count: 3,
    active_connections: 0,
    ...fields,
  };
}

function logEntry(seq: number, serverId: string | null): ChaosLogEntry {
  return { id: `e${seq}`, seq, server_id: serverId } as ChaosLogEntry;
}

/** A scripted engine and a clock whose timers run when told. */
function fakeEngine(listed: MockServerStatus[] = []) {
  const calls: string[] = [];
  const timers: (() => void)[] = [];
  let createReply: CommandReply<MockCreateResult> | null = null;
  let routesReply: CommandReply<MockRoute[]> = { status: "ok", data: [] };
  setMockStoreEnv({
    desktop: () => true,
    refreshHealth: () => {},
    later: (run) => timers.push(run),
    activeSection: () => "mock_chaos",
    showSection: () => {},
    showView: () => {},
    commands: {
      mockListServers: async () => {
        calls.push("list servers");
        return { status: "ok", data: listed };
      },
      mockListRoutes: async (id: string) => {
        calls.push(`list routes ${id}`);
        return routesReply;
      },
      mockCreateServer: async () => createReply!,
      mockDeleteServer: async () => ({ status: "ok", data: null }),
    } as unknown as MockStoreEnv["commands"],
  });
  return {
    calls,
    runTimers: () => timers.splice(0).forEach((run) => run()),
    answerCreate: (reply: CommandReply<MockCreateResult>) => (createReply = reply),
    answerRoutes: (reply: CommandReply<MockRoute[]>) => (routesReply = reply),
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the mock store", () => {
  beforeEach(() => setToastState("toasts", []));

  it("lists a created server once when the feed brought it first, in either order", async () => {
    for (const feedFirst of [true, false]) {
      const engine = fakeEngine();
      const made = server("m1", { base_url: "http://127.0.0.1:45200" });
      engine.answerCreate({ status: "ok", data: { server: made, routes: 3, notes: [] } });
      if (feedFirst) handleMockEvent({ type: "servers", servers: [made] });
      await createMockServer({ name: "Server m1", port: null, delay_ms: 0, source: { kind: "blank", routes: [] }, start: true });
      if (!feedFirst) handleMockEvent({ type: "servers", servers: [made] });
      expect(mockState.servers.map((s) => s.config.id), `feed first: ${feedFirst}`).toEqual(["m1"]);
      expect(mockState.selectedId).toBe("m1");
    }
  });

  it("says how a create went: the route count and URL, a start failure, three of the notes, or the refusal", async () => {
    const engine = fakeEngine();
    const notes = ["n1", "n2", "n3", "n4", "n5"];
    engine.answerCreate({ status: "ok", data: { server: server("a", { base_url: "http://127.0.0.1:45300" }), routes: 3, notes } });
    await createMockServer({ name: "", port: null, delay_ms: 0, source: { kind: "blank", routes: [] }, start: true });
    expect(toastState.toasts.map((t) => [t.kind, t.title, t.message])).toEqual([
      ["success", 'Mock server "Server a" created', "3 routes · live at http://127.0.0.1:45300"],
      ["info", "Server a", "n1"],
      ["info", "Server a", "n2"],
      ["info", "Server a", "n3"],
    ]);

    const cases: [CommandReply<MockCreateResult>, [string, string, string][]][] = [
      [
        { status: "ok", data: { server: server("b", { running: false, error: "address in use" }), routes: 1, notes: [] } },
        [["error", "Server b did not start", "address in use"]],
      ],
      [{ status: "ok", data: { server: server("c", { running: false }), routes: 1, notes: [] } }, [["success", 'Mock server "Server c" created', "1 route"]]],
      [{ status: "error", error: { kind: "InvalidConfig", message: "collection c9 not found" } }, [["error", "Mock server not created", "collection c9 not found"]]],
    ];
    for (const [reply, toasts] of cases) {
      setToastState("toasts", []);
      engine.answerCreate(reply);
      await createMockServer({ name: "", port: null, delay_ms: 0, source: { kind: "collection", collection_id: "c9" }, start: true });
      expect(toastState.toasts.map((t) => [t.kind, t.title, t.message])).toEqual(toasts);
    }
    expect(mockState.servers.map((s) => s.config.id)).toEqual(["a", "b", "c"]);
  });

  it("a burst of log entries costs one route reload per loaded server and one list reload", async () => {
    const engine = fakeEngine([server("m1"), server("m2")]);
    setServerList([server("m1"), server("m2")]);
    await settle();
    expect(engine.calls).toEqual(["list routes m1"]);
    engine.calls.length = 0;
    for (let i = 0; i < 20; i += 1) handleMockEvent({ type: "log", entries: [logEntry(i, i % 2 ? "m1" : "m2"), logEntry(100 + i, null)] });
    engine.runTimers();
    await settle();
    // m2's routes were never loaded: nothing to refresh there.
    expect(engine.calls.sort()).toEqual(["list routes m1", "list servers"]);
    expect(mockState.log.length).toBe(40);
    expect(mockState.log[0].seq).toBe(119);
  });

  it("keeps a failed route load's message, and clears it once the routes come", async () => {
    const engine = fakeEngine();
    engine.answerRoutes({ status: "error", error: { kind: "StorageError", message: "database is locked" } });
    await loadRoutes("m1");
    expect(mockState.routeErrors.m1).toBe("database is locked");
    engine.answerRoutes({ status: "ok", data: [] });
    await loadRoutes("m1");
    expect(mockState.routeErrors.m1).toBeUndefined();
    expect(mockState.routes.m1).toEqual([]);
  });

  it("deleting the selected server selects the first one left, or none", async () => {
    fakeEngine();
    setServerList([server("a"), server("b"), server("c")]);
    expect(mockState.selectedId).toBe("a");
    await deleteMockServer("a");
    expect([mockState.selectedId, mockState.servers.map((s) => s.config.id)]).toEqual(["b", ["b", "c"]]);
    await deleteMockServer("c");
    expect(mockState.selectedId).toBe("b");
    await deleteMockServer("b");
    expect(mockState.selectedId).toBeNull();
  });
});
