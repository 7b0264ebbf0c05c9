// The interface's model of a WebSocket tab's connection: the frame log with the notes the
// interface writes into it, the status, the handshake, how it ended, the totals, and the
// reconnect schedule. A registry keeps one model per request-tab id, so a connection
// survives switching tabs.

import { createSignal, type Accessor } from "solid-js";
import { unwrap } from "solid-js/store";
import {
  commands,
  type CommandReply,
  type CoreError,
  type RequestTabState,
  type WsCloseKind,
  type WsConnectInfo,
  type WsFrame,
  type WsMessage,
  type WsPayloadFormat,
  type WsSendResult,
  type WsStats,
} from "../gen/commands";
import { EventChannel } from "../bridge/channel";
import { isDesktop } from "../bridge/host";
import { TabRegistry } from "../lib/tab_registry";
import { closeCodeName } from "../live/close_codes";
import { preparePayload } from "../live/prepare_payload";
import { browserClock, SessionLogBuffer, type FrameClock } from "../live/session_log_buffer";
import { asCoreError } from "../workbench/types";

export const LOG_KEEP = 50_000;
export const LOG_BUDGET = 48 * 1024 * 1024;
/** Reconnect attempts in a row under the "limited" policy. */
export const RECONNECT_LIMIT = 10;
export const NOT_CONNECTED_MESSAGE = "Not connected. Click Connect first.";
export const PREVIEW_CONNECT_MESSAGE =
  "WebSocket connections are made by the Corvanite engine: run the desktop application to connect.";

export type NoteTone = "ok" | "warn" | "error" | "info";

export interface SessionNote {
  sys: true;
  tone: NoteTone;
  text: string;
  at_ms: number;
  handshake?: WsConnectInfo;
}

export type WsLogEntry = WsFrame | SessionNote;

export function isNote(entry: WsLogEntry): entry is SessionNote {
  return (entry as SessionNote).sys === true;
}

export type WsStatus = "connecting" | "connected" | "closing" | "closed";

export interface WsCloseInfo {
  kind: WsCloseKind | "failed";
  code: number | null;
  reason: string;
  message: string;
}

const ZERO_STATS: WsStats = { sent_frames: 0, received_frames: 0, sent_bytes: 0, received_bytes: 0, connected_ms: 0 };

function entrySize(entry: WsLogEntry): number {
  return isNote(entry) ? entry.text.length : entry.data.length + entry.hex.length;
}

/** Delay before reconnect attempt `attempt` (from 1): 1 s doubling up to 30 s. */
export function reconnectDelayMs(attempt: number): number {
  return Math.min(30_000, 1000 * 2 ** (attempt - 1));
}

/** What the store reaches outside itself; tests give their own. */
export interface WsSessionEnv {
  desktop: () => boolean;
  now: () => number;
  clock: FrameClock;
  setTimer: (callback: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
  connect: (tab: RequestTabState, onMessage: (message: WsMessage) => void) => Promise<CommandReply<WsConnectInfo>>;
  send: (sessionId: string, format: WsPayloadFormat, payload: string, note: string | null) => Promise<CommandReply<WsSendResult>>;
  ping: (sessionId: string, payload: string) => Promise<CommandReply<null>>;
  disconnect: (sessionId: string, code: number, reason: string) => Promise<CommandReply<boolean>>;
  prepare: typeof preparePayload;
}

const engineEnv: WsSessionEnv = {
  desktop: isDesktop,
  now: () => Date.now(),
  clock: browserClock,
  setTimer: (cb, ms) => setTimeout(cb, ms),
  clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  connect: (tab, onMessage) => commands.wsConnect(tab, new EventChannel<WsMessage>(onMessage)),
  send: (id, format, payload, note) => commands.wsSend(id, format, payload, note),
  ping: (id, payload) => commands.wsPing(id, payload),
  disconnect: (id, code, reason) => commands.wsDisconnect(id, code, reason),
  prepare: preparePayload,
};

let env: WsSessionEnv = engineEnv;

/** Replaces what the store reaches outside itself (tests); no argument restores the engine. */
export function setWsSessionEnv(next?: Partial<WsSessionEnv>): void {
  env = { ...engineEnv, ...next };
}

function addStats(base: WsStats, now: WsStats): WsStats {
  return {
    sent_frames: base.sent_frames + now.sent_frames,
    received_frames: base.received_frames + now.received_frames,
    sent_bytes: base.sent_bytes + now.sent_bytes,
    received_bytes: base.received_bytes + now.received_bytes,
    connected_ms: now.connected_ms,
  };
}

export class WebSocketSessionModel {
  readonly log: SessionLogBuffer<WsLogEntry>;
  readonly startedAt: number;
  readonly status: Accessor<WsStatus>;
  readonly info: Accessor<WsConnectInfo | null>;
  readonly closeInfo: Accessor<WsCloseInfo | null>;
  readonly stats: Accessor<WsStats>;
  readonly reconnectAt: Accessor<number | null>;
  attempt = 0;
  private statsBase: WsStats = ZERO_STATS;
  private timer: unknown = null;
  private readonly setStatus: (s: WsStatus) => void;
  private readonly setInfo: (i: WsConnectInfo | null) => void;
  private readonly setCloseInfo: (c: WsCloseInfo | null) => void;
  private readonly setStats: (s: WsStats) => void;
  private readonly setReconnectAt: (at: number | null) => void;

  constructor(
    readonly sessionId: string,
    readonly url: string,
    readonly snapshot: RequestTabState,
  ) {
    this.log = new SessionLogBuffer<WsLogEntry>({ keep: LOG_KEEP, budget: LOG_BUDGET, sizeOf: entrySize }, env.clock);
    this.startedAt = env.now();
    const [status, setStatus] = createSignal<WsStatus>("connecting");
    const [info, setInfo] = createSignal<WsConnectInfo | null>(null);
    const [closeInfo, setCloseInfo] = createSignal<WsCloseInfo | null>(null);
    const [stats, setStats] = createSignal<WsStats>(ZERO_STATS);
    const [reconnectAt, setReconnectAt] = createSignal<number | null>(null);
    this.status = status;
    this.info = info;
    this.closeInfo = closeInfo;
    this.stats = stats;
    this.reconnectAt = reconnectAt;
    this.setStatus = (s) => setStatus(s);
    this.setInfo = (i) => setInfo(() => i);
    this.setCloseInfo = (c) => setCloseInfo(() => c);
    this.setStats = (s) => setStats(() => s);
    this.setReconnectAt = (at) => setReconnectAt(at);
  }

  note(tone: NoteTone, text: string, handshake?: WsConnectInfo): void {
    const entry: SessionNote = { sys: true, tone, text, at_ms: env.now() };
    if (handshake) entry.handshake = handshake;
    this.log.push([entry]);
  }

  /** Empties the log; the totals stay. */
  clear(): void {
    this.log.clear();
  }

  get reconnectPending(): boolean {
    return this.reconnectAt() !== null;
  }

  /** Drops the pending reconnect; false when there was none. */
  cancelReconnect(withNote = true): boolean {
    if (this.timer === null) return false;
    env.clearTimer(this.timer);
    this.timer = null;
    this.setReconnectAt(null);
    this.attempt = 0;
    if (withNote) this.note("info", "Reconnect stopped. Click Connect.");
    return true;
  }

  async open(): Promise<void> {
    if (!env.desktop()) {
      this.failed({ kind: "Internal", message: PREVIEW_CONNECT_MESSAGE });
      return;
    }
    let reply: CommandReply<WsConnectInfo>;
    try {
      reply = await env.connect(structuredClone(this.snapshot), (message) => this.handle(message));
    } catch (e) {
      this.failed({ kind: "Internal", message: e instanceof Error ? e.message : String(e) });
      return;
    }
    if (reply.status === "ok") this.opened(reply.data);
    else this.failed(asCoreError(reply.error));
  }

  closing(): void {
    if (this.status() === "connected") this.setStatus("closing");
  }

  private opened(info: WsConnectInfo): void {
    this.attempt = 0;
    this.setInfo(info);
    const parts = [`Connected · HTTP/1.1 ${info.status_code} ${info.status_text}`];
    if (info.subprotocol) parts.push(`subprotocol: ${info.subprotocol}`);
    if (info.tls) parts.push(info.tls.verified ? `TLS ${info.tls.protocol_version}` : "TLS NOT verified");
    this.note("ok", parts.join(" · "), info);
    for (const warning of info.warnings) this.note("warn", warning);
    if (this.status() === "connecting") this.setStatus("connected");
  }

  private failed(error: CoreError): void {
    const cancelled = error.kind === "Cancelled";
    if (cancelled) this.note("info", "Connection attempt cancelled");
    else this.note("error", `Connection failed · ${error.message}`);
    this.log.flush();
    this.setStatus("closed");
    this.setCloseInfo({
      kind: cancelled ? "client_closed" : "failed",
      code: null,
      reason: "",
      message: cancelled ? "Connection attempt cancelled" : error.message,
    });
    if (!cancelled && this.attempt > 0) this.afterDrop();
  }

  private handle(message: WsMessage): void {
    this.setStats(addStats(this.statsBase, message.stats));
    if (message.type === "frames") {
      this.log.push(message.frames);
      return;
    }
    const code = message.code ?? (message.kind === "reset" ? 1006 : 1005);
    const reason = message.reason ? ` · ${message.reason}` : "";
    if (message.kind === "client_closed") this.note("info", `Closed by you · ${code} ${closeCodeName(code)}${reason}`);
    else if (message.kind === "server_closed") this.note("info", `Closed by server · ${code} ${closeCodeName(code)}${reason}`);
    else if (message.message.includes("without a close frame")) this.note("info", `Closed · ${code} abnormal closure (no close frame)`);
    else this.note("info", `Closed · ${code} abnormal closure · ${message.message}`);
    this.log.flush();
    this.setStatus("closed");
    this.setCloseInfo({ kind: message.kind, code: message.code, reason: message.reason, message: message.message });
    if (message.kind !== "client_closed") this.afterDrop();
  }

  private afterDrop(): void {
    if (sessions.keyOf(this) === undefined) return;
    const policy = this.snapshot.websocket?.reconnect ?? "off";
    if (policy === "off") {
      this.note("info", "Reconnect is off. Click Connect.");
      return;
    }
    if (policy === "limited" && this.attempt >= RECONNECT_LIMIT) {
      this.note("error", `Gave up after ${RECONNECT_LIMIT} reconnect attempts. Click Connect.`);
      this.attempt = 0;
      return;
    }
    this.attempt += 1;
    const delay = reconnectDelayMs(this.attempt);
    this.note(
      "info",
      `Reconnecting in ${delay / 1000} s · attempt ${this.attempt}${policy === "limited" ? ` of ${RECONNECT_LIMIT}` : ""}`,
    );
    this.setReconnectAt(env.now() + delay);
    this.timer = env.setTimer(() => this.reconnect(), delay);
  }

  private reconnect(): void {
    this.timer = null;
    this.setReconnectAt(null);
    if (sessions.keyOf(this) === undefined) return;
    this.statsBase = this.stats();
    this.setInfo(null);
    this.setCloseInfo(null);
    this.setStatus("connecting");
    void this.open();
  }
}

const sessions = new TabRegistry<WebSocketSessionModel>();

/** The tab's model, or undefined; views follow the registry's changes. */
export function webSocketSession(tabId: string): WebSocketSessionModel | undefined {
  return sessions.get(tabId);
}

/** True while the tab's connection is open or opening, or a reconnect is pending. */
export function isWebSocketBusy(tabId: string): boolean {
  const model = webSocketSession(tabId);
  return !!model && (model.status() !== "closed" || model.reconnectPending);
}

/** Opens a connection for the tab as it is now; resolves once the attempt has ended. */
export async function connectWebSocket(tab: RequestTabState): Promise<WebSocketSessionModel> {
  const snapshot = structuredClone(unwrap(tab));
  const old = sessions.peek(snapshot.id);
  if (old) {
    old.cancelReconnect(false);
    // With the same id the engine replaces the old connection itself.
    if (old.status() !== "closed" && old.sessionId !== snapshot.id && env.desktop()) {
      void env.disconnect(old.sessionId, 1000, "Replaced by a new connection");
    }
  }
  const model = new WebSocketSessionModel(snapshot.id, snapshot.url, snapshot);
  sessions.set(snapshot.id, model);
  await model.open();
  return model;
}

export async function sendWebSocketMessage(
  tabId: string,
  format: WsPayloadFormat,
  payload: string,
  note: string | null,
  disabledPaths: readonly string[],
): Promise<CommandReply<WsSendResult>> {
  const model = sessions.peek(tabId);
  if (!model || model.status() !== "connected") {
    return { status: "error", error: { kind: "InvalidConfig", message: NOT_CONNECTED_MESSAGE } };
  }
  const prepared = await env.prepare(payload, format === "json" ? "json" : null, disabledPaths);
  if (prepared.status === "error") return prepared;
  return env.send(model.sessionId, format, prepared.data, note);
}

export async function pingWebSocket(tabId: string, payload = ""): Promise<CommandReply<null> | undefined> {
  const model = sessions.peek(tabId);
  if (!model || model.status() !== "connected") return undefined;
  return env.ping(model.sessionId, payload);
}

export async function disconnectWebSocket(tabId: string, code: number, reason: string): Promise<void> {
  const model = sessions.peek(tabId);
  if (!model) return;
  if (model.cancelReconnect(true)) return;
  if (model.status() === "closed" || !env.desktop()) return;
  model.closing();
  const reply = await env.disconnect(model.sessionId, code, reason);
  if (reply.status === "error") model.note("error", `Disconnect failed · ${asCoreError(reply.error).message}`);
}

/** The tab is closing: its connection ends with 1001 "Tab closed" and the model goes. */
export function releaseWebSocket(tabId: string): void {
  const model = sessions.peek(tabId);
  if (!model) return;
  model.cancelReconnect(false);
  if (model.status() !== "closed" && env.desktop()) void env.disconnect(model.sessionId, 1001, "Tab closed");
  sessions.delete(tabId);
}

/** The tab was saved under a new id: its model follows (the engine's session id stays). */
export function rekeyWebSocket(oldId: string, newId: string): void {
  sessions.rekey(oldId, newId);
}
