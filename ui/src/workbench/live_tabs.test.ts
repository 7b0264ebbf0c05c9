import { describe, expect, it } from "vitest";
import { createNewMqttTab, createNewSocketIoTab, setActiveMqttField, setActiveSocketIoField } from "./tab_actions";
import { activeTab } from "./tabs_store";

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
