import { describe, expect, it } from "vitest";
import type { LiveSubscription } from "../gen/commands";
import { liveEntry } from "../live/live_entry_fixture";
import { brokerFilterOf, clampKeepAlive, mqttReuse, subscriptionPill } from "./mqtt_texts";

describe("MQTT keep alive", () => {
  it.each([
    ["70000", 65535],
    ["abc", 0],
    ["", 0],
    ["-4", 0],
    ["30.7", 30],
    ["60", 60],
  ])("typing %j stores %d", (typed, stored) => {
    expect(clampKeepAlive(typed)).toBe(stored);
  });
});

describe("MQTT topic filters", () => {
  const sub = (fields: Partial<LiveSubscription>): LiveSubscription => ({ topic: "a/#", qos: 1, granted_qos: null, status: "pending", ...fields });
  it.each([
    [sub({}), ["pending", "yellow"]],
    [sub({ status: "failed" }), ["refused", "rose"]],
    [sub({ status: "active", granted_qos: 0 }), ["active · QoS 0", "lime"]],
    [sub({ status: "active" }), ["active · QoS 1", "lime"]],
  ])("%j shows %j", (s, pill) => {
    expect(subscriptionPill(s)).toEqual(pill);
  });

  it("matches a row to the broker's filter by its trimmed topic", () => {
    const subs = [sub({ topic: "x" }), sub({ topic: "a/#", status: "active" })];
    expect(brokerFilterOf(subs, { id: "s", topic: "  a/# ", qos: 0, enabled: true })?.status).toBe("active");
    expect(brokerFilterOf(subs, { id: "s", topic: "b", qos: 0, enabled: true })).toBeUndefined();
  });
});

describe("MQTT reuse", () => {
  it.each([
    [liveEntry({ name: "t/1", data: '{"id":12345678901234567890}', is_json: true }), { topic: "t/1", format: "json", payload: '{\n  "id": 12345678901234567890\n}' }],
    [liveEntry({ name: "t/1", data: "{bad", is_json: true }), { topic: "t/1", format: "json", payload: "{bad" }],
    [liveEntry({ name: "t/1", data: "", hex: "de ad be ef" }), { topic: "t/1", format: "hex", payload: "de ad be ef" }],
    [liveEntry({ name: "t/1", data: "hi" }), { topic: "t/1", format: "text", payload: "hi" }],
    [liveEntry({ kind: "suback" }), null],
  ])("%j is reused as %j", (entry, reused) => {
    expect(mqttReuse(entry)).toEqual(reused);
  });
});
