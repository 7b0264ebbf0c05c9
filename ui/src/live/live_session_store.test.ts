import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { CommandReply, LiveConnectInfo, LiveEvent, LiveStats, RequestTabState } from "../gen/commands";
import { normaliseTab } from "../workbench/tab_defaults";
import { liveEntry } from "./live_entry_fixture";
import {
  connectLive,
  disconnectLive,
  emitSocketIo,
  isLiveBusy,
  liveSession,
  NOT_CONNECTED_MESSAGE,
  publishMqtt,
  rekeyLive,
  releaseLive,
  setLiveSessionEnv,
  subscribeMqtt,
  unsubscribeMqtt,
  type LiveKind,
} from "./live_session_store";

const STATS: LiveStats = { sent: 1, received: 2, sent_bytes: 10, received_bytes: 20, connected_ms: 5 };

function info(): LiveConnectInfo {
  return {
    session_id: "a", connection_id: "c", url: "mqtt://127.0.0.1:1", remote_addr: "127.0.0.1:1", tls: null,
    timing: { dns_lookup_us: 0, tcp_connect_us: 0, proxy_tunnel_us: 0, tls_handshake_us: 0, handshake_us: 0, total_us: 0 },
    details: [], request_headers: [], response_headers: [], warnings: [], connected_at_ms: 0,
  };
}

/** A scripted engine: connects answer from `answers` (default ok) or wait for `release`;
 *  every call is recorded. */
function fakeEngine() {
  const calls: unknown[][] = [];
  const answers: CommandReply<LiveConnectInfo>[] = [];
  let onEvent: (e: LiveEvent) => void = () => {};
  let hold: ((r: CommandReply<LiveConnectInfo>) => void) | null = null;
  const ok = <T>(data: T): CommandReply<T> => ({ status: "ok", data });
  setLiveSessionEnv({
    desktop: () => true,
    now: () => 1_000,
    clock: { request: () => 1, cancel: () => {}, later: () => {} },
    connect: (kind, tab, handler) => {
      calls.push(["connect", kind, tab.id]);
      onEvent = handler;
      const answer = answers.shift();
      if (answer) return Promise.resolve(answer);
      return new Promise((r) => (hold = r));
    },
    disconnect: async (kind, id) => {
      calls.push(["disconnect", kind, id]);
      hold?.({ status: "error", error: { kind: "Cancelled", message: "cancelled" } });
      return ok(true);
    },
    closeTab: async (id) => {
      calls.push(["closeTab", id]);
      return ok(null);
    },
    publish: async (...args) => {
      calls.push(["publish", ...args]);
      return ok({ bytes: 1, unresolved_variables: [] });
    },
    subscribe: async (...args) => {
      calls.push(["subscribe", ...args]);
      return ok(null);
    },
    unsubscribe: async (...args) => {
      calls.push(["unsubscribe", ...args]);
      return ok(null);
    },
    emit: async (...args) => {
      calls.push(["emit", ...args]);
      return ok({ bytes: 1, unresolved_variables: [] });
    },
    prepare: async (payload, language, paths) => {
      calls.push(["prepare", payload, language, paths]);
      return ok(`prepared:${payload}`);
    },
  });
  return { calls, answers, event: (e: LiveEvent) => onEvent(e) };
}

function tab(id: string, protocol: LiveKind, fields: Partial<RequestTabState> = {}): RequestTabState {
  return normaliseTab({ id, protocol, url: "mqtt://127.0.0.1:1", ...fields });
}

const connectOk = (kind: LiveKind, id = "a", fields: Partial<RequestTabState> = {}) => {
  engine.answers.push({ status: "ok", data: info() });
  return connectLive(kind, tab(id, kind, fields));
};

let engine: ReturnType<typeof fakeEngine>;
beforeEach(() => {
  engine = fakeEngine();
});
afterEach(() => {
  for (const id of ["a", "b"]) releaseLive(id);
  setLiveSessionEnv();
});

describe("live connect", () => {
  it.each([
    ["mqtt", {}, "mqtt://127.0.0.1:1"],
    ["socketio", {}, "mqtt://127.0.0.1:1"],
    ["graphql", { graphql: { subscription_url: "ws://sub/x" } }, "ws://sub/x"],
    ["graphql", { graphql: { subscription_url: "   " } }, "mqtt://127.0.0.1:1"],
  ] as [LiveKind, Partial<RequestTabState>, string][])("%s with %j shows %s and calls its own connect", async (kind, fields, url) => {
    const model = await connectOk(kind, "a", fields);
    expect(model.url).toBe(url);
    expect(model.status()).toBe("connected");
    expect(engine.calls[0]).toEqual(["connect", kind, "a"]);
  });

  it("keeps entries, takes the engine's totals, replaces the filters and closes on the closed message", async () => {
    const model = await connectOk("mqtt");
    engine.event({ type: "entries", entries: [liveEntry()], stats: STATS });
    engine.event({ type: "entries", entries: [liveEntry({ seq: 2 })], stats: STATS });
    expect(model.stats()).toEqual(STATS);
    engine.event({ type: "subscriptions", subscriptions: [{ topic: "x/#", qos: 1, granted_qos: 1, status: "active" }] });
    expect(model.log.entries.map((e) => e.seq)).toEqual([1, 2]);
    expect(model.subscriptions()[0].status).toBe("active");
    engine.event({ type: "closed", kind: "server_closed", message: "Ended by the broker", stats: { ...STATS, connected_ms: 9 } });
    expect(model.status()).toBe("closed");
    expect(model.closeInfo()).toEqual({ kind: "server_closed", message: "Ended by the broker" });
    expect(model.stats().connected_ms).toBe(9);
    expect(isLiveBusy("a")).toBe(false);
  });

  it("keeps a connection closed when its close arrived before the connect reply", async () => {
    const pending = connectLive("socketio", tab("a", "socketio"));
    engine.event({ type: "closed", kind: "reset", message: "lost", stats: STATS });
    const model = liveSession("a")!;
    model.opened(info());
    await Promise.resolve();
    expect(model.status()).toBe("closed");
    void pending;
  });

  it("a connect error closes the model as failed", async () => {
    engine.answers.push({ status: "error", error: { kind: "NetworkError", message: "refused" } });
    const model = await connectLive("mqtt", tab("a", "mqtt"));
    expect(model.closeInfo()).toEqual({ kind: "failed", message: "refused" });
  });

  it("Disconnect while connecting ends with Connection attempt cancelled", async () => {
    const pending = connectLive("socketio", tab("a", "socketio"));
    expect(isLiveBusy("a")).toBe(true);
    await disconnectLive("a");
    const model = await pending;
    expect(model.status()).toBe("closed");
    expect(model.closeInfo()).toEqual({ kind: "client_closed", message: "Connection attempt cancelled" });
  });

  it("in preview mode fails at once, saying the desktop application is needed", async () => {
    setLiveSessionEnv({ desktop: () => false, clock: { request: () => 1, cancel: () => {}, later: () => {} } });
    const model = await connectLive("mqtt", tab("a", "mqtt"));
    expect(model.closeInfo()?.kind).toBe("failed");
    expect(model.closeInfo()?.message).toMatch(/desktop application/);
  });
});

describe("live sends", () => {
  it("refuses a publish while the MQTT model is closing, and an emit on an MQTT model", async () => {
    const model = await connectOk("mqtt");
    const emitted = await emitSocketIo("a", "ev", "{}", "json", false, null, null, []);
    expect(emitted).toEqual({ status: "error", error: { kind: "InvalidConfig", message: NOT_CONNECTED_MESSAGE } });
    model.closing();
    const published = await publishMqtt("a", "t", "x", "text", 0, false, null, []);
    expect(published).toEqual({ status: "error", error: { kind: "InvalidConfig", message: NOT_CONNECTED_MESSAGE } });
    expect(await subscribeMqtt("b", [])).toEqual(published);
    expect(engine.calls.filter((c) => c[0] !== "connect")).toEqual([]);
  });

  it("prepares JSON payloads and passes everything on", async () => {
    await connectOk("mqtt");
    await publishMqtt("a", "t/1", '{"a":1}', "json", 1, true, null, ["/a"]);
    await publishMqtt("a", "t/1", "de ad", "hex", 0, false, "n", []);
    const row = { id: "sub-1", topic: "x/#", qos: 2, enabled: false };
    await subscribeMqtt("a", [row]);
    await unsubscribeMqtt("a", ["x/#"]);
    expect(engine.calls.slice(1)).toEqual([
      ["prepare", '{"a":1}', "json", ["/a"]],
      ["publish", "a", "t/1", 'prepared:{"a":1}', "json", 1, true, null],
      ["prepare", "de ad", null, []],
      ["publish", "a", "t/1", "prepared:de ad", "hex", 0, false, "n"],
      ["subscribe", "a", [row]],
      ["unsubscribe", "a", ["x/#"]],
    ]);
    await releaseLive("a");
    await connectOk("socketio");
    await emitSocketIo("a", "chat", "[1,2]", "json", true, 5000, null, []);
    expect(engine.calls.at(-1)).toEqual(["emit", "a", "chat", "prepared:[1,2]", "json", true, 5000, null]);
  });
});

describe("live registry", () => {
  it("moves a model to a new id and closes it with the tab only when it is open", async () => {
    await connectOk("mqtt");
    rekeyLive("a", "b");
    expect(liveSession("a")).toBeUndefined();
    expect(liveSession("b")?.sessionId).toBe("a");
    releaseLive("b");
    expect(engine.calls.at(-1)).toEqual(["closeTab", "a"]);
    expect(liveSession("b")).toBeUndefined();

    const model = await connectOk("socketio");
    engine.event({ type: "closed", kind: "client_closed", message: "bye", stats: STATS });
    const before = engine.calls.length;
    releaseLive("a");
    expect(engine.calls.length).toBe(before);
    void model;
  });

  it("a new connect of a re-keyed tab closes the old session", async () => {
    await connectOk("mqtt");
    rekeyLive("a", "b");
    await connectOk("mqtt", "b");
    expect(engine.calls).toContainEqual(["closeTab", "a"]);
  });
});
