// The MQTT panel's rules that need no screen: QoS and format choices, the keep-alive
// clamp, the broker's pill of a topic filter, and how a logged message is reused.

import type { LiveEntry, LiveSubscription, WsPayloadFormat } from "../gen/commands";
import type { MqttSubscription } from "../workbench/tab_types";
import { indentJson } from "../lib/json_indent";
import { makeId } from "../lib/ids";
import type { BadgeColour } from "../workbench/pills";

export const QOS_CHOICES: [number, string][] = [
  [0, "QoS 0 · at most once"],
  [1, "QoS 1 · at least once"],
  [2, "QoS 2 · exactly once"],
];

export const MQTT_FORMATS: [WsPayloadFormat, string][] = [
  ["json", "JSON"],
  ["text", "Text"],
  ["hex", "Hex (binary)"],
  ["base64", "Base64 (binary)"],
];

export const MAX_KEEP_ALIVE = 65_535;

/** The typed keep alive as stored: a whole number from 0 to 65535, 0 for non-numbers. */
export function clampKeepAlive(typed: string): number {
  const n = Math.floor(typed.trim() === "" ? NaN : Number(typed));
  if (!Number.isFinite(n)) return 0;
  return Math.min(MAX_KEEP_ALIVE, Math.max(0, n));
}

/** The broker's view of a filter as a pill: text and colour. */
export function subscriptionPill(sub: LiveSubscription): [string, BadgeColour] {
  if (sub.status === "pending") return ["pending", "yellow"];
  if (sub.status === "failed") return ["refused", "rose"];
  return [`active · QoS ${sub.granted_qos ?? sub.qos}`, "lime"];
}

/** The broker's filter for a row: the one whose topic equals the row's topic trimmed. */
export function brokerFilterOf(subs: readonly LiveSubscription[], row: MqttSubscription): LiveSubscription | undefined {
  const topic = row.topic.trim();
  return subs.find((s) => s.topic === topic);
}

export function newSubscriptionRow(): MqttSubscription {
  return { id: makeId("sub"), topic: "", qos: 0, enabled: true };
}

export interface MqttReuse {
  topic: string;
  format: WsPayloadFormat;
  payload: string;
}

/** A logged publish put back into the composer; other kinds give null. JSON is
 *  re-indented at token level, so long numbers keep their digits. */
export function mqttReuse(entry: LiveEntry): MqttReuse | null {
  if (entry.kind !== "publish") return null;
  if (entry.hex) return { topic: entry.name, format: "hex", payload: entry.hex };
  if (entry.is_json) return { topic: entry.name, format: "json", payload: indentJson(entry.data) ?? entry.data };
  return { topic: entry.name, format: "text", payload: entry.data };
}
