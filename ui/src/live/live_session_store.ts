// The interface's model of an MQTT, Socket.IO or GraphQL-subscription tab's connection:
// the packet log, the status, the connect details, how it ended, the engine's totals and,
// for MQTT, the broker's view of the topic filters. A registry keeps one model per
// request-tab id (whatever its kind), so a connection survives switching tabs.

import { createSignal, type Accessor } from "solid-js";
import { unwrap } from "solid-js/store";
import {
  commands,
  type CommandReply,
  type CoreError,
  type LiveCloseKind,
  type LiveConnectInfo,
  type LiveEntry,
  type LiveEvent,
  type LiveSendResult,
  type LiveStats,
  type LiveSubscription,
  type WsPayloadFormat,
} from "../gen/commands";
import type { MqttSubscription, RequestTabState } from "../workbench/tab_types";
import { EventChannel } from "../bridge/channel";
import { isDesktop } from "../bridge/host";
import { CANCELLED_MESSAGE, ConnectionRegistry, LiveConnection, notConnected, sendPrepared, type ConnectionEnv, type EndReason } from "./live_connection";
import { preparePayload } from "./prepare_payload";
import { browserClock } from "./session_log_buffer";
import { engineTab, requestIdOf } from "../workbench/tab_identity";

export { NOT_CONNECTED_MESSAGE, type LiveStatus } from "./live_connection";

export type LiveKind = "mqtt" | "socketio" | "graphql";

export interface LiveCloseInfo {
  kind: LiveCloseKind | "failed";
  message: string;
}

export const LIVE_LOG_KEEP = 50_000;
export const LIVE_LOG_BUDGET = 48 * 1024 * 1024;
export const PREVIEW_CONNECT_MESSAGE =
  "Connections are made by the Corvanite engine: run the desktop application to connect.";

export const ZERO_LIVE_STATS: LiveStats = { sent: 0, received: 0, sent_bytes: 0, received_bytes: 0, connected_ms: 0 };

function entrySize(entry: LiveEntry): number {
  return entry.data.length + entry.hex.length;
}

/** What the store reaches outside itself; tests give their own. */
export interface LiveSessionEnv extends ConnectionEnv {
  connect: (
    kind: LiveKind,
    tab: RequestTabState,
    onEvent: (event: LiveEvent) => void,
  ) => Promise<CommandReply<LiveConnectInfo>>;
  disconnect: (kind: LiveKind, sessionId: string) => Promise<CommandReply<boolean>>;
  closeTab: (sessionId: string) => Promise<CommandReply<null>>;
  publish: (
    sessionId: string,
    topic: string,
    payload: string,
    format: WsPayloadFormat,
    qos: number,
    retain: boolean,
    note: string | null,
  ) => Promise<CommandReply<LiveSendResult>>;
  subscribe: (sessionId: string, filters: MqttSubscription[]) => Promise<CommandReply<null>>;
  unsubscribe: (sessionId: string, topics: string[]) => Promise<CommandReply<null>>;
  emit: (
    sessionId: string,
    event: string,
    payload: string,
    format: WsPayloadFormat,
    spread: boolean,
    ackTimeoutMs: number | null,
    note: string | null,
  ) => Promise<CommandReply<LiveSendResult>>;
}

const engineEnv: LiveSessionEnv = {
  desktop: isDesktop,
  now: () => Date.now(),
  clock: browserClock,
  connect: (kind, tab, onEvent) => {
    const channel = new EventChannel<LiveEvent>(onEvent);
    if (kind === "mqtt") return commands.mqttConnect(engineTab(tab), channel);
    if (kind === "socketio") return commands.socketioConnect(engineTab(tab), channel);
    return commands.graphqlSubscribe(engineTab(tab), channel);
  },
  disconnect: (kind, id) => {
    if (kind === "mqtt") return commands.mqttDisconnect(id);
    if (kind === "socketio") return commands.socketioDisconnect(id);
    return commands.graphqlUnsubscribe(id);
  },
  closeTab: (id) => commands.liveCloseTab(id),
  publish: (id, topic, payload, format, qos, retain, note) => commands.mqttPublish(id, topic, payload, format, qos, retain, note),
  subscribe: (id, filters) => commands.mqttSubscribe(id, filters),
  unsubscribe: (id, topics) => commands.mqttUnsubscribe(id, topics),
  emit: (id, event, payload, format, spread, ack, note) => commands.socketioEmit(id, event, payload, format, spread, ack, note),
  prepare: preparePayload,
};

let env: LiveSessionEnv = engineEnv;

/** Replaces what the store reaches outside itself (tests); no argument restores the engine. */
export function setLiveSessionEnv(next?: Partial<LiveSessionEnv>): void {
  env = { ...engineEnv, ...next };
}

/** The address shown while connecting: a GraphQL tab's subscription URL when it is not
 *  blank, else the tab's URL. */
export function liveUrlOf(kind: LiveKind, tab: RequestTabState): string {
  if (kind === "graphql" && tab.graphql.subscription_url.trim() !== "") return tab.graphql.subscription_url;
  return tab.url;
}

export class LiveSessionModel extends LiveConnection<LiveEntry, LiveConnectInfo, LiveCloseInfo, LiveStats> {
  readonly subscriptions: Accessor<LiveSubscription[]>;
  private readonly setSubscriptions: (s: LiveSubscription[]) => void;

  constructor(
    readonly kind: LiveKind,
    sessionId: string,
    url: string,
  ) {
    super(sessionId, url, { keep: LIVE_LOG_KEEP, budget: LIVE_LOG_BUDGET, sizeOf: entrySize }, ZERO_LIVE_STATS, env);
    const [subscriptions, setSubscriptions] = createSignal<LiveSubscription[]>([]);
    this.subscriptions = subscriptions;
    this.setSubscriptions = (s) => setSubscriptions(() => s);
  }

  /** Runs the kind's connect command with the snapshot; resolves once the attempt ended. */
  open(snapshot: RequestTabState): Promise<void> {
    return this.connectWith(PREVIEW_CONNECT_MESSAGE, () => env.connect(this.kind, snapshot, (event) => this.handle(event)));
  }

  /** A close that arrived before the connect reply wins. */
  opened(info: LiveConnectInfo): void {
    this.markConnected(info);
  }

  failed(error: CoreError): void {
    const cancelled = error.kind === "Cancelled";
    this.closeWith(cancelled ? { kind: "client_closed", message: CANCELLED_MESSAGE } : { kind: "failed", message: error.message });
  }

  endSession(_why: EndReason): void {
    void env.closeTab(this.sessionId);
  }

  handle(event: LiveEvent): void {
    if (event.type === "entries") {
      this.log.push(event.entries);
      this.setStats(event.stats);
      return;
    }
    // The packets that led to the new states (or the close) are shown first.
    this.log.flush();
    if (event.type === "subscriptions") {
      this.setSubscriptions(event.subscriptions);
      return;
    }
    this.setStats(event.stats);
    this.closeWith({ kind: event.kind, message: event.message });
  }
}

const sessions = new ConnectionRegistry<LiveSessionModel>();

/** The tab's model, or undefined; views follow the registry's changes. */
export function liveSession(tabId: string): LiveSessionModel | undefined {
  return sessions.get(tabId);
}

/** True while the tab's connection is open, opening or closing. */
export function isLiveBusy(tabId: string): boolean {
  return sessions.busy(tabId);
}

/** Opens a connection of the kind for the tab as it is now; resolves with the new model
 *  once the attempt has ended. */
export async function connectLive(kind: LiveKind, tab: RequestTabState): Promise<LiveSessionModel> {
  const snapshot = structuredClone(unwrap(tab));
  // The engine names the session by the id it is sent the tab as: the saved request's.
  const model = new LiveSessionModel(kind, requestIdOf(snapshot), liveUrlOf(kind, snapshot));
  sessions.replace(snapshot.id, model, env.desktop());
  await model.open(snapshot);
  return model;
}

export async function disconnectLive(tabId: string): Promise<void> {
  const model = sessions.peek(tabId);
  if (!model || model.status() === "closed" || !env.desktop()) return;
  model.closing();
  await env.disconnect(model.kind, model.sessionId);
}

function connectedModel(tabId: string, kind: LiveKind): LiveSessionModel | undefined {
  const model = sessions.peek(tabId);
  return model && model.kind === kind && model.status() === "connected" ? model : undefined;
}

export async function publishMqtt(
  tabId: string,
  topic: string,
  payload: string,
  format: WsPayloadFormat,
  qos: number,
  retain: boolean,
  note: string | null,
  disabledPaths: readonly string[],
): Promise<CommandReply<LiveSendResult>> {
  return sendPrepared(connectedModel(tabId, "mqtt"), env, payload, format, disabledPaths, (id, data) => env.publish(id, topic, data, format, qos, retain, note));
}

export async function subscribeMqtt(tabId: string, filters: readonly MqttSubscription[]): Promise<CommandReply<null>> {
  const model = connectedModel(tabId, "mqtt");
  if (!model) return notConnected();
  return env.subscribe(model.sessionId, filters.map((f) => ({ id: f.id, topic: f.topic, qos: f.qos, enabled: f.enabled })));
}

export async function unsubscribeMqtt(tabId: string, topics: readonly string[]): Promise<CommandReply<null>> {
  const model = connectedModel(tabId, "mqtt");
  if (!model) return notConnected();
  return env.unsubscribe(model.sessionId, [...topics]);
}

export async function emitSocketIo(
  tabId: string,
  event: string,
  payload: string,
  format: WsPayloadFormat,
  spread: boolean,
  ackTimeoutMs: number | null,
  note: string | null,
  disabledPaths: readonly string[],
): Promise<CommandReply<LiveSendResult>> {
  return sendPrepared(connectedModel(tabId, "socketio"), env, payload, format, disabledPaths, (id, data) =>
    env.emit(id, event, data, format, spread, ackTimeoutMs, note),
  );
}

/** The tab is closing: a session still open is closed and the model goes. */
export function releaseLive(tabId: string): void {
  sessions.release(tabId, env.desktop());
}

/** The tab was saved under a new id: its model follows (the engine's session id stays). */
export function rekeyLive(oldId: string, newId: string): void {
  sessions.rekey(oldId, newId);
}
