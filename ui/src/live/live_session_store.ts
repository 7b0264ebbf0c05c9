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
  type MqttSubscription,
  type RequestTabState,
  type WsPayloadFormat,
} from "../gen/commands";
import { EventChannel } from "../bridge/channel";
import { isDesktop } from "../bridge/host";
import { TabRegistry } from "../lib/tab_registry";
import { asCoreError } from "../workbench/types";
import { preparePayload } from "./prepare_payload";
import { browserClock, SessionLogBuffer, type FrameClock } from "./session_log_buffer";

export type LiveKind = "mqtt" | "socketio" | "graphql";
export type LiveStatus = "connecting" | "connected" | "closing" | "closed";

export interface LiveCloseInfo {
  kind: LiveCloseKind | "failed";
  message: string;
}

export const LIVE_LOG_KEEP = 50_000;
export const LIVE_LOG_BUDGET = 48 * 1024 * 1024;
export const NOT_CONNECTED_MESSAGE = "Not connected. Click Connect first.";
export const CANCELLED_MESSAGE = "Connection attempt cancelled";
export const PREVIEW_CONNECT_MESSAGE =
  "Connections are made by the Corvanite engine: run the desktop application to connect.";

export const ZERO_LIVE_STATS: LiveStats = { sent: 0, received: 0, sent_bytes: 0, received_bytes: 0, connected_ms: 0 };

function entrySize(entry: LiveEntry): number {
  return entry.data.length + entry.hex.length;
}

/** What the store reaches outside itself; tests give their own. */
export interface LiveSessionEnv {
  desktop: () => boolean;
  now: () => number;
  clock: FrameClock;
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
  prepare: typeof preparePayload;
}

const engineEnv: LiveSessionEnv = {
  desktop: isDesktop,
  now: () => Date.now(),
  clock: browserClock,
  connect: (kind, tab, onEvent) => {
    const channel = new EventChannel<LiveEvent>(onEvent);
    if (kind === "mqtt") return commands.mqttConnect(tab, channel);
    if (kind === "socketio") return commands.socketioConnect(tab, channel);
    return commands.graphqlSubscribe(tab, channel);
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

export class LiveSessionModel {
  readonly log: SessionLogBuffer<LiveEntry>;
  readonly startedAt: number;
  readonly status: Accessor<LiveStatus>;
  readonly info: Accessor<LiveConnectInfo | null>;
  readonly closeInfo: Accessor<LiveCloseInfo | null>;
  readonly stats: Accessor<LiveStats>;
  readonly subscriptions: Accessor<LiveSubscription[]>;
  private readonly setStatus: (s: LiveStatus) => void;
  private readonly setInfo: (i: LiveConnectInfo | null) => void;
  private readonly setCloseInfo: (c: LiveCloseInfo | null) => void;
  private readonly setStats: (s: LiveStats) => void;
  private readonly setSubscriptions: (s: LiveSubscription[]) => void;

  constructor(
    readonly kind: LiveKind,
    readonly sessionId: string,
    readonly url: string,
  ) {
    this.log = new SessionLogBuffer<LiveEntry>({ keep: LIVE_LOG_KEEP, budget: LIVE_LOG_BUDGET, sizeOf: entrySize }, env.clock);
    this.startedAt = env.now();
    const [status, setStatus] = createSignal<LiveStatus>("connecting");
    const [info, setInfo] = createSignal<LiveConnectInfo | null>(null);
    const [closeInfo, setCloseInfo] = createSignal<LiveCloseInfo | null>(null);
    const [stats, setStats] = createSignal<LiveStats>(ZERO_LIVE_STATS);
    const [subscriptions, setSubscriptions] = createSignal<LiveSubscription[]>([]);
    this.status = status;
    this.info = info;
    this.closeInfo = closeInfo;
    this.stats = stats;
    this.subscriptions = subscriptions;
    this.setStatus = (s) => setStatus(s);
    this.setInfo = (i) => setInfo(() => i);
    this.setCloseInfo = (c) => setCloseInfo(() => c);
    this.setStats = (s) => setStats(() => s);
    this.setSubscriptions = (s) => setSubscriptions(() => s);
  }

  /** Empties the log; the totals stay. */
  clear(): void {
    this.log.clear();
  }

  /** Runs the kind's connect command with the snapshot; resolves once the attempt ended. */
  async open(snapshot: RequestTabState): Promise<void> {
    if (!env.desktop()) {
      this.failed({ kind: "Internal", message: PREVIEW_CONNECT_MESSAGE });
      return;
    }
    let reply: CommandReply<LiveConnectInfo>;
    try {
      reply = await env.connect(this.kind, snapshot, (event) => this.handle(event));
    } catch (e) {
      this.failed({ kind: "Internal", message: e instanceof Error ? e.message : String(e) });
      return;
    }
    if (reply.status === "ok") this.opened(reply.data);
    else this.failed(asCoreError(reply.error));
  }

  /** A close that arrived before the connect reply wins. */
  opened(info: LiveConnectInfo): void {
    this.setInfo(info);
    if (this.status() === "connecting") this.setStatus("connected");
  }

  failed(error: CoreError): void {
    this.log.flush();
    this.setStatus("closed");
    const cancelled = error.kind === "Cancelled";
    this.setCloseInfo(cancelled ? { kind: "client_closed", message: CANCELLED_MESSAGE } : { kind: "failed", message: error.message });
  }

  closing(): void {
    if (this.status() === "connected") this.setStatus("closing");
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
    this.setStatus("closed");
    this.setCloseInfo({ kind: event.kind, message: event.message });
  }
}

const sessions = new TabRegistry<LiveSessionModel>();

/** The tab's model, or undefined; views follow the registry's changes. */
export function liveSession(tabId: string): LiveSessionModel | undefined {
  return sessions.get(tabId);
}

/** True while the tab's connection is open, opening or closing. */
export function isLiveBusy(tabId: string): boolean {
  const model = liveSession(tabId);
  return !!model && model.status() !== "closed";
}

/** Opens a connection of the kind for the tab as it is now; resolves with the new model
 *  once the attempt has ended. */
export async function connectLive(kind: LiveKind, tab: RequestTabState): Promise<LiveSessionModel> {
  const snapshot = structuredClone(unwrap(tab));
  const old = sessions.peek(snapshot.id);
  // With the same id the engine replaces the old session itself.
  if (old && old.status() !== "closed" && old.sessionId !== snapshot.id && env.desktop()) {
    void env.closeTab(old.sessionId);
  }
  const model = new LiveSessionModel(kind, snapshot.id, liveUrlOf(kind, snapshot));
  sessions.set(snapshot.id, model);
  await model.open(snapshot);
  return model;
}

export async function disconnectLive(tabId: string): Promise<void> {
  const model = sessions.peek(tabId);
  if (!model || model.status() === "closed" || !env.desktop()) return;
  model.closing();
  await env.disconnect(model.kind, model.sessionId);
}

const notConnected = <T>(): CommandReply<T> => ({
  status: "error",
  error: { kind: "InvalidConfig", message: NOT_CONNECTED_MESSAGE },
});

function connectedModel(tabId: string, kind: LiveKind): LiveSessionModel | undefined {
  const model = sessions.peek(tabId);
  return model && model.kind === kind && model.status() === "connected" ? model : undefined;
}

/** Sends on the tab's open connection of the kind: a JSON payload loses the keys turned
 *  off first, then `send` gets the session id and the text to transmit. */
async function sendPrepared(
  tabId: string,
  kind: LiveKind,
  payload: string,
  format: WsPayloadFormat,
  disabledPaths: readonly string[],
  send: (sessionId: string, prepared: string) => Promise<CommandReply<LiveSendResult>>,
): Promise<CommandReply<LiveSendResult>> {
  const model = connectedModel(tabId, kind);
  if (!model) return notConnected();
  const prepared = await env.prepare(payload, format === "json" ? "json" : null, disabledPaths);
  if (prepared.status === "error") return prepared;
  return send(model.sessionId, prepared.data);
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
  return sendPrepared(tabId, "mqtt", payload, format, disabledPaths, (id, data) => env.publish(id, topic, data, format, qos, retain, note));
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
  return sendPrepared(tabId, "socketio", payload, format, disabledPaths, (id, data) =>
    env.emit(id, event, data, format, spread, ackTimeoutMs, note),
  );
}

/** The tab is closing: a session still open is closed and the model goes. */
export function releaseLive(tabId: string): void {
  const model = sessions.peek(tabId);
  if (!model) return;
  if (model.status() !== "closed" && env.desktop()) void env.closeTab(model.sessionId);
  sessions.delete(tabId);
}

/** The tab was saved under a new id: its model follows (the engine's session id stays). */
export function rekeyLive(oldId: string, newId: string): void {
  sessions.rekey(oldId, newId);
}
