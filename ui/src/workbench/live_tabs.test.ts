import { afterEach, describe, expect, it } from "vitest";
import type { CommandReply, LiveConnectInfo } from "../gen/commands";
import { connectLive, releaseLive, setLiveSessionEnv } from "../live/live_session_store";
import { connectOrSendActiveLive } from "./live_actions";
import { createNewMqttTab, createNewSocketIoTab, setActiveMqttField, setActiveSocketIoField } from "./tab_actions";
import { activeTab } from "./tabs_store";
import { toastState } from "./toast_store";

describe("new live tabs", () => {
  it("an MQTT tab subscribes corvanite/test/# and publishes a compact JSON payload", () => {
    const tab = createNewMqttTab();
    expect(tab.name).toBe("Untitled MQTT");
    expect(tab.protocol).toBe("mqtt");
    expect(tab.mqtt.subscriptions).toHaveLength(1);
    expect(tab.mqtt.subscriptions[0]).toMatchObject({ topic: "corvanite/test/#", qos: 0, enabled: true });
    expect(tab.mqtt.subscriptions[0].id).toMatch(/^sub-/);
    expect(tab.mqtt).toMatchObject({ publish_topic: "corvanite/test/room1", publish_payload: '{"temp":24.5}', publish_format: "json", keep_alive_secs: 60 });
    expect(activeTab()?.id).toBe(tab.id);
  });

  it("a Socket.IO tab listens to three events and emits echo", () => {
    const tab = createNewSocketIoTab({ name: "Socket.IO demo", url: "http://localhost:45123" });
    expect(tab).toMatchObject({ name: "Socket.IO demo", url: "http://localhost:45123", protocol: "socketio" });
    expect(tab.socketio).toMatchObject({
      listeners: ["welcome", "echo", "chat message"],
      event_name: "echo",
      payload: '{\n  "hello": "socket.io"\n}',
      payload_format: "json",
      ack_timeout_ms: 10000,
    });
  });

  it("editing a live setting marks the active tab dirty", () => {
    createNewSocketIoTab();
    setActiveSocketIoField("request_ack", true);
    expect(activeTab()?.socketio.request_ack).toBe(true);
    expect(activeTab()?.dirty).toBe(true);
    createNewMqttTab();
    setActiveMqttField("keep_alive_secs", 65535);
    expect(activeTab()?.mqtt.keep_alive_secs).toBe(65535);
    expect(activeTab()?.dirty).toBe(true);
  });
});

describe("Send on a live tab", () => {
  const calls: unknown[][] = [];
  const ok = <T>(data: T): CommandReply<T> => ({ status: "ok", data });
  const fake = () =>
    setLiveSessionEnv({
      desktop: () => true,
      clock: { request: () => 1, cancel: () => {}, later: () => {} },
      connect: async (kind, tab) => {
        calls.push(["connect", kind, tab.id]);
        return ok({ url: tab.url } as LiveConnectInfo);
      },
      publish: async (...args) => {
        calls.push(["publish", ...args]);
        return { status: "error", error: { kind: "InvalidConfig", message: "bad topic" } };
      },
      emit: async (...args) => {
        calls.push(["emit", ...args]);
        return ok({ bytes: 1, unresolved_variables: ["who"] });
      },
      closeTab: async () => ok(null),
      prepare: async (payload) => ok(payload),
    });
  const lastToast = () => {
    const t = toastState.toasts.at(-1);
    return t && { kind: t.kind, title: t.title, message: t.message };
  };
  afterEach(() => {
    calls.length = 0;
    const id = activeTab()?.id;
    if (id) releaseLive(id);
    setLiveSessionEnv();
  });

  it.each([
    [() => createNewMqttTab(), "Enter a broker URL, e.g. mqtt://localhost:45127"],
    [() => createNewSocketIoTab(), "Enter a server URL, e.g. http://localhost:45123"],
  ])("without a URL asks for one: %#", async (open, message) => {
    fake();
    open();
    await connectOrSendActiveLive();
    expect(lastToast()).toEqual({ kind: "warning", title: "No URL", message });
    expect(calls).toEqual([]);
  });

  it("connects, then publishes; an engine error toasts Not published", async () => {
    fake();
    const tab = createNewMqttTab({ url: "mqtt://127.0.0.1:1" });
    await connectOrSendActiveLive();
    expect(calls).toEqual([["connect", "mqtt", tab.id]]);
    await connectOrSendActiveLive();
    expect(calls[1]).toEqual(["publish", tab.id, "corvanite/test/room1", '{"temp":24.5}', "json", 0, false, null]);
    expect(lastToast()).toEqual({ kind: "error", title: "Not published", message: "bad topic" });
  });

  it("emits with the acknowledgement timeout only when asked, and names unresolved variables", async () => {
    fake();
    const tab = createNewSocketIoTab({ url: "http://127.0.0.1:1" });
    await connectLive("socketio", tab);
    await connectOrSendActiveLive();
    setActiveSocketIoField("request_ack", true);
    await connectOrSendActiveLive();
    expect(calls.slice(1).map((c) => c[6])).toEqual([null, 10000]);
    expect(lastToast()).toEqual({ kind: "warning", title: "Unresolved variables", message: "Sent as literal text: {{who}}" });
  });
});
