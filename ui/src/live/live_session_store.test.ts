import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { RequestTabState } from "../workbench/tab_types";
import { liveEntry } from "./live_entry_fixture";
import { fakeLiveEngine, info, STATS, tab } from "./live_engine_fixture";
import {
  connectLive,
  disconnectLive,
  emitSocketIo,
  isLiveBusy,
  NOT_CONNECTED_MESSAGE,
  publishMqtt,
  releaseLive,
  setLiveSessionEnv,
  subscribeMqtt,
  unsubscribeMqtt,
  type LiveKind,
} from "./live_session_store";

const connectOk = (kind: LiveKind, id = "a", fields: Partial<RequestTabState> = {}) => {
  engine.answers.push({ status: "ok", data: info() });
  return connectLive(kind, tab(id, kind, fields));
};

let engine: ReturnType<typeof fakeLiveEngine>;
beforeEach(() => {
  engine = fakeLiveEngine();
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
