import { describe, expect, it } from "vitest";
import { activeTab } from "../workbench/tabs_store";
import { DEMO_BROKER_URL, openDemoBrokerTab } from "./mqtt_panel_state";

describe("the demo broker tab", () => {
  it("opens on the demo broker, subscribed on connect to the readings its publisher sends", () => {
    const tab = openDemoBrokerTab();
    expect(activeTab()?.id).toBe(tab.id);
    expect(tab).toMatchObject({ name: "MQTT demo broker", url: DEMO_BROKER_URL, protocol: "mqtt" });
    expect(tab.mqtt.subscriptions.map((s) => [s.topic, s.qos, s.enabled])).toEqual([["corvanite/demo/sensors/#", 0, true]]);
    expect(tab.mqtt.subscriptions[0].id).toMatch(/^sub-/);
  });
});
