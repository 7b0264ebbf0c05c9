// The MQTT panel's own state, which outlives a switch from one MQTT tab to another, and
// the actions its parts share: publish, subscribe, unsubscribe, beautify, reuse and the
// demo broker.

import { createSignal } from "solid-js";
import type { LiveEntry } from "../gen/commands";
import type { MqttSettings, MqttSubscription, RequestTabState } from "../workbench/tab_types";
import { commands } from "../gen/commands";
import { isDesktop } from "../bridge/host";
import { beautifyPayload, errorOf, replyOf, sentBanner, type Banner } from "../live/live_panel_actions";
import { publishMqtt, subscribeMqtt, unsubscribeMqtt } from "../live/live_session_store";
import { createNewMqttTab, setActiveMqttField, updateActiveTabUrl } from "../workbench/tab_actions";
import { activeTab } from "../workbench/tabs_store";
import { mqttReuse } from "./mqtt_texts";

export const DEMO_BROKER_URL = "mqtt://localhost:45127";
/** The filter that matches every reading the demo broker's own publisher sends (one
 *  topic per room under it). */
export const DEMO_SENSORS_FILTER = "corvanite/demo/sensors/#";

export type MqttSubTab = "publish" | "subscriptions" | "auth" | "settings";

export const [mqttSubTab, setMqttSubTab] = createSignal<MqttSubTab>("publish");
export const [mqttBanner, setMqttBanner] = createSignal<Banner | null>(null);

const showError = (message: string | null): boolean => {
  if (message === null) return false;
  setMqttBanner({ text: message, tone: "error" });
  return true;
};

export async function publishActive(): Promise<void> {
  const tab = activeTab();
  if (!tab || tab.protocol !== "mqtt") return;
  setMqttBanner(null);
  const m = tab.mqtt;
  const reply = await replyOf(() =>
    publishMqtt(tab.id, m.publish_topic, m.publish_payload, m.publish_format, m.publish_qos, m.publish_retain, null, m.disabled_publish_paths ?? []),
  );
  setMqttBanner(sentBanner(reply, "Published;", "info"));
}

/** Subscribes one row for this connection, ticked or not. */
export async function subscribeRow(tabId: string, row: MqttSubscription): Promise<void> {
  setMqttBanner(null);
  showError(errorOf(await replyOf(() => subscribeMqtt(tabId, [{ ...row }]))));
}

export async function unsubscribeRow(tabId: string, row: MqttSubscription): Promise<void> {
  setMqttBanner(null);
  showError(errorOf(await replyOf(() => unsubscribeMqtt(tabId, [row.topic.trim()]))));
}

export async function beautifyPublish(payload: string): Promise<void> {
  const result = await beautifyPayload(payload);
  if ("error" in result) {
    setMqttBanner({ text: result.error, tone: "error" });
    return;
  }
  const tab = activeTab();
  if (tab?.protocol === "mqtt" && tab.mqtt.publish_payload === payload) setActiveMqttField("publish_payload", result.text);
}

export function reuseMqttEntry(entry: LiveEntry): void {
  const reused = mqttReuse(entry);
  if (!reused) return;
  setActiveMqttField("publish_topic", reused.topic);
  setActiveMqttField("publish_format", reused.format);
  setActiveMqttField("publish_payload", reused.payload);
  setMqttSubTab("publish");
}

/** Starts the demo broker; the active tab's URL becomes its usual address at once, then
 *  the address the engine reports. The command's reply is never shown. */
export async function startDemoBroker(): Promise<void> {
  const tab = activeTab();
  if (tab?.protocol === "mqtt") updateActiveTabUrl(DEMO_BROKER_URL);
  if (!isDesktop()) return;
  const reply = await replyOf(() => commands.mqttStartDemoBroker());
  const now = activeTab();
  if (reply.status === "ok" && tab && now?.id === tab.id && now.url === DEMO_BROKER_URL && reply.data !== DEMO_BROKER_URL) {
    updateActiveTabUrl(reply.data);
  }
}

/** A new MQTT tab on the demo broker, subscribed to its sensor readings so that the first
 *  connect shows them, and the broker started. */
export function openDemoBrokerTab(): RequestTabState {
  const tab = createNewMqttTab({
    name: "MQTT demo broker",
    url: DEMO_BROKER_URL,
    mqtt: { subscriptions: [{ id: "", topic: DEMO_SENSORS_FILTER, qos: 0, enabled: true }] } as MqttSettings,
  });
  void startDemoBroker();
  return tab;
}
