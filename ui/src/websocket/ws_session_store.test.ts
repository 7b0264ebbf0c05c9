import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { CommandReply, RequestTabState, WsConnectInfo, WsMessage, WsStats } from "../gen/commands";
import { normaliseTab } from "../workbench/tab_defaults";
import {
  connectWebSocket,
  disconnectWebSocket,
  isNote,
  isWebSocketBusy,
  reconnectDelayMs,
  rekeyWebSocket,
  releaseWebSocket,
  sendWebSocketMessage,
  setWsSessionEnv,
  webSocketSession,
  type WebSocketSessionModel,
} from "./ws_session_store";

const STATS: WsStats = { sent_frames: 1, received_frames: 2, sent_bytes: 10, received_bytes: 20, connected_ms: 5 };

function info(fields: Partial<WsConnectInfo> = {}): WsConnectInfo {
  return {
    session_id: "t", connection_id: "c", url: "ws://127.0.0.1:1/x", status_code: 101, status_text: "Switching Protocols",
    http_version: "HTTP/1.1", subprotocol: null, request_headers: [], response_headers: [], remote_addr: "127.0.0.1:1",
    tls: null, warnings: [],
    timing: { dns_lookup_us: 0, tcp_connect_us: 0, proxy_tunnel_us: 0, tls_handshake_us: 0, upgrade_us: 0, total_us: 0 },
    connected_at_ms: 0, ...fields,
  };
}

/** A scripted engine: connects answer from `answers` (default ok), calls are recorded,
 *  timers run only when `fireTimers` is called. */
function fakeEngine() {
  const calls: unknown[][] = [];
  const answers: CommandReply<WsConnectInfo>[] = [];
  const timers: { cb: () => void; ms: number }[] = [];
  let onMessage: (m: WsMessage) => void = () => {};
  setWsSessionEnv({
    desktop: () => true,
    now: () => 1_000,
    clock: { request: () => 1, cancel: () => {}, later: () => {} },
    setTimer: (cb, ms) => {
      const t = { cb, ms };
      timers.push(t);
      return t;
    },
    clearTimer: (t) => {
      const at = timers.indexOf(t as (typeof timers)[number]);
      if (at >= 0) timers.splice(at, 1);
    },
    connect: async (tab, handler) => {
      calls.push(["connect", tab.id]);
      onMessage = handler;
      return answers.shift() ?? { status: "ok", data: info() };
    },
    send: async (id, format, payload, note) => {
      calls.push(["send", id, format, payload, note]);
      return { status: "ok", data: { bytes: payload.length, unresolved_variables: [] } };
    },
    ping: async (id, payload) => {
      calls.push(["ping", id, payload]);
      return { status: "ok", data: null };
    },
    disconnect: async (id, code, reason) => {
      calls.push(["disconnect", id, code, reason]);
      return { status: "ok", data: true };
    },
    prepare: async (payload, language, paths) => {
      calls.push(["prepare", payload, language, paths]);
      return { status: "ok", data: `stripped:${payload}` };
    },
  });
  return {
    calls,
    answers,
    timers,
    message: (m: WsMessage) => onMessage(m),
    async fireTimers() {
      const due = timers.splice(0);
      for (const t of due) t.cb();
      await Promise.resolve();
      await Promise.resolve();
    },
  };
}

function wsTab(id: string, reconnect: "off" | "limited" | "always" = "off"): RequestTabState {
  return normaliseTab({ id, protocol: "websocket", url: "ws://127.0.0.1:1/x", websocket: { reconnect } as never });
}

function notes(model: WebSocketSessionModel): string[] {
  model.log.flush();
  return model.log.entries.filter(isNote).map((n) => n.text);
}

const closed = (kind: "client_closed" | "server_closed" | "reset", code: number | null, reason: string, message = ""): WsMessage => ({
  type: "closed", kind, code, reason, message, stats: STATS,
});

let engine: ReturnType<typeof fakeEngine>;
beforeEach(() => {
  engine = fakeEngine();
});
afterEach(() => {
  for (const id of ["a", "b", "c"]) releaseWebSocket(id);
  setWsSessionEnv();
});

describe("WebSocket session notes", () => {
  it.each([
    [closed("server_closed", 1001, "bye"), "Closed by server · 1001 Going Away · bye"],
    [closed("client_closed", 1000, ""), "Closed by you · 1000 Normal Closure"],
    [closed("server_closed", null, ""), "Closed by server · 1005 No Status"],
    [closed("reset", null, "", "connection ended without a close frame"), "Closed · 1006 abnormal closure (no close frame)"],
    [closed("reset", null, "", "Connection reset by peer"), "Closed · 1006 abnormal closure · Connection reset by peer"],
  ])("%j writes %s", async (message, text) => {
    const model = await connectWebSocket(wsTab("a"));
    engine.message(message);
    expect(notes(model)).toContain(text);
    expect(model.status()).toBe("closed");
  });

  it("writes the handshake note with the subprotocol and TLS", async () => {
    engine.answers.push({ status: "ok", data: info({ subprotocol: "mqtt", warnings: ["careful"] }) });
    const model = await connectWebSocket(wsTab("a"));
    expect(notes(model)).toEqual(["Connected · HTTP/1.1 101 Switching Protocols · subprotocol: mqtt", "careful"]);
    expect(model.status()).toBe("connected");
  });

  it("keeps a connection closed when its close arrived before the connect reply", async () => {
    let release!: (r: CommandReply<WsConnectInfo>) => void;
    setWsSessionEnv({
      desktop: () => true,
      clock: { request: () => 1, cancel: () => {}, later: () => {} },
      connect: (_tab, handler) => {
        queueMicrotask(() => handler(closed("server_closed", 1000, "")));
        return new Promise((r) => (release = r));
      },
    });
    const pending = connectWebSocket(wsTab("a"));
    await Promise.resolve();
    await Promise.resolve();
    release({ status: "ok", data: info() });
    const model = await pending;
    expect(model.status()).toBe("closed");
  });
});

describe("WebSocket reconnect schedule", () => {
  it("waits 1, 2, 4, 8, 16, then 30 s under Always, and an open resets the count", async () => {
    const model = await connectWebSocket(wsTab("a", "always"));
    const delays: number[] = [];
    for (let i = 0; i < 6; i++) {
      engine.answers.push({ status: "error", error: { kind: "NetworkError", message: "refused" } });
      if (i === 0) engine.message(closed("reset", null, "", "without a close frame"));
      delays.push(engine.timers[0].ms);
      await engine.fireTimers();
    }
    expect(delays).toEqual([1000, 2000, 4000, 8000, 16000, 30000]);
    expect(notes(model)).toContain("Reconnecting in 30 s · attempt 6");
    engine.timers.splice(0);
    expect([1, 2, 3, 4, 5, 6, 7].map(reconnectDelayMs)).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000]);
  });

  it("gives up after 10 tries under the limited policy", async () => {
    const model = await connectWebSocket(wsTab("a", "limited"));
    engine.message(closed("server_closed", 1011, ""));
    for (let i = 0; i < 10; i++) {
      engine.answers.push({ status: "error", error: { kind: "NetworkError", message: "refused" } });
      await engine.fireTimers();
    }
    expect(engine.timers).toEqual([]);
    const texts = notes(model);
    expect(texts).toContain("Reconnecting in 30 s · attempt 10 of 10");
    expect(texts.at(-1)).toBe("Gave up after 10 reconnect attempts. Click Connect.");
    expect(model.attempt).toBe(0);
  });

  it("says so when reconnect is off, and a client close schedules nothing", async () => {
    const model = await connectWebSocket(wsTab("a"));
    engine.message(closed("server_closed", 1000, ""));
    expect(notes(model).at(-1)).toBe("Reconnect is off. Click Connect.");
    const other = await connectWebSocket(wsTab("b", "always"));
    engine.message(closed("client_closed", 1000, ""));
    expect(notes(other).at(-1)).toBe("Closed by you · 1000 Normal Closure");
    expect(engine.timers).toEqual([]);
  });

  it("stops a pending reconnect on Disconnect without a close frame", async () => {
    const model = await connectWebSocket(wsTab("a", "always"));
    engine.message(closed("reset", null, "", "without a close frame"));
    expect(isWebSocketBusy("a")).toBe(true);
    await disconnectWebSocket("a", 1000, "");
    expect(notes(model).at(-1)).toBe("Reconnect stopped. Click Connect.");
    expect(engine.timers).toEqual([]);
    expect(engine.calls.filter((c) => c[0] === "disconnect")).toEqual([]);
    expect(isWebSocketBusy("a")).toBe(false);
  });

  it("never reconnects a closed tab, and sends no close frame for a closed connection", async () => {
    await connectWebSocket(wsTab("a", "always"));
    engine.message(closed("reset", null, "", "without a close frame"));
    releaseWebSocket("a");
    await engine.fireTimers();
    expect(engine.calls.filter((c) => c[0] !== "connect" || c[1] !== "a").length).toBe(0);
    expect(engine.calls.filter((c) => c[0] === "connect").length).toBe(1);
    expect(webSocketSession("a")).toBeUndefined();
  });

  it("goes on after a failed reconnect but not after a cancelled one", async () => {
    const model = await connectWebSocket(wsTab("a", "always"));
    engine.message(closed("server_closed", 1012, ""));
    engine.answers.push({ status: "error", error: { kind: "Cancelled", message: "Connection attempt cancelled" } });
    await engine.fireTimers();
    expect(engine.timers).toEqual([]);
    expect(notes(model).at(-1)).toBe("Connection attempt cancelled");
  });
});

describe("WebSocket session operations", () => {
  it("refuses to send while not connected", async () => {
    expect(await sendWebSocketMessage("a", "text", "hi", null, [])).toEqual({
      status: "error",
      error: { kind: "InvalidConfig", message: "Not connected. Click Connect first." },
    });
    expect(engine.calls).toEqual([]);
  });

  it("strips ticked-off keys only for JSON", async () => {
    await connectWebSocket(wsTab("a"));
    await sendWebSocketMessage("a", "json", '{"a":1}', null, ["/a"]);
    await sendWebSocketMessage("a", "text", "plain", 'Template "x"', ["/a"]);
    expect(engine.calls.slice(1)).toEqual([
      ["prepare", '{"a":1}', "json", ["/a"]],
      ["send", "a", "json", 'stripped:{"a":1}', null],
      ["prepare", "plain", null, ["/a"]],
      ["send", "a", "text", "stripped:plain", 'Template "x"'],
    ]);
  });

  it("replaces a connection under the same id without a disconnect, but not after a re-key", async () => {
    await connectWebSocket(wsTab("a"));
    await connectWebSocket(wsTab("a"));
    expect(engine.calls.filter((c) => c[0] === "disconnect")).toEqual([]);
    rekeyWebSocket("a", "b");
    expect(webSocketSession("a")).toBeUndefined();
    expect(webSocketSession("b")?.sessionId).toBe("a");
    await connectWebSocket(wsTab("b"));
    expect(engine.calls.filter((c) => c[0] === "disconnect")).toEqual([["disconnect", "a", 1000, "Replaced by a new connection"]]);
  });

  it("closes with 1001 Tab closed when the tab goes", async () => {
    await connectWebSocket(wsTab("c"));
    releaseWebSocket("c");
    expect(engine.calls.at(-1)).toEqual(["disconnect", "c", 1001, "Tab closed"]);
  });

  it("adds the totals of earlier connections after a reconnect", async () => {
    const model = await connectWebSocket(wsTab("a", "always"));
    engine.message({ type: "frames", frames: [], stats: STATS });
    engine.message(closed("reset", null, "", "without a close frame"));
    await engine.fireTimers();
    engine.message({ type: "frames", frames: [], stats: { ...STATS, connected_ms: 9 } });
    expect(model.stats()).toEqual({ sent_frames: 2, received_frames: 4, sent_bytes: 20, received_bytes: 40, connected_ms: 9 });
    expect(model.status()).toBe("connected");
  });
});
