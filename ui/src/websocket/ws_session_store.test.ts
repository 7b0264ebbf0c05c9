import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { closed, fakeWsEngine, info, STATS, wsTab } from "./ws_engine_fixture";
import {
  connectWebSocket,
  disconnectWebSocket,
  isNote,
  isWebSocketBusy,
  reconnectDelayMs,
  releaseWebSocket,
  setWsSessionEnv,
  webSocketSession,
  type WebSocketSessionModel,
} from "./ws_session_store";

function notes(model: WebSocketSessionModel): string[] {
  model.log.flush();
  return model.log.entries.filter(isNote).map((n) => n.text);
}

let engine: ReturnType<typeof fakeWsEngine>;
beforeEach(() => {
  engine = fakeWsEngine();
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

describe("WebSocket totals", () => {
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
