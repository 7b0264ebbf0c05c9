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
  type WsCloseKind,
  type WsConnectInfo,
  type WsFrame,
  type WsMessage,
  type WsPayloadFormat,
  type WsSendResult,
  type WsStats,
} from "../gen/commands";
import type { RequestTabState } from "../workbench/tab_types";
import { EventChannel } from "../bridge/channel";
import { isDesktop } from "../bridge/host";
import { closeCodeName } from "../live/close_codes";
import { CANCELLED_MESSAGE, ConnectionRegistry, LiveConnection, sendPrepared, type ConnectionEnv, type EndReason } from "../live/live_connection";
import { preparePayload } from "../live/prepare_payload";
import { browserClock } from "../live/session_log_buffer";
import { asCoreError } from "../workbench/types";
import { engineTab, requestIdOf } from "../workbench/tab_identity";

export { NOT_CONNECTED_MESSAGE } from "../live/live_connection";
export type { LiveStatus as WsStatus } from "../live/live_connection";

export const LOG_KEEP = 50_000;
export const LOG_BUDGET = 48 * 1024 * 1024;
/** Reconnect attempts in a row under the "limited" policy. */
export const RECONNECT_LIMIT = 10;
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
export interface WsSessionEnv extends ConnectionEnv {
  setTimer: (callback: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
  connect: (tab: RequestTabState, onMessage: (message: WsMessage) => void) => Promise<CommandReply<WsConnectInfo>>;
  send: (sessionId: string, format: WsPayloadFormat, payload: string, note: string | null) => Promise<CommandReply<WsSendResult>>;
  ping: (sessionId: string, payload: string) => Promise<CommandReply<null>>;
  disconnect: (sessionId: string, code: number, reason: string) => Promise<CommandReply<boolean>>;
}

const engineEnv: WsSessionEnv = {
  desktop: isDesktop,
  now: () => Date.now(),
  clock: browserClock,
  setTimer: (cb, ms) => setTimeout(cb, ms),
  clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  connect: (tab, onMessage) => commands.wsConnect(engineTab(tab), new EventChannel<WsMessage>(onMessage)),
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

/** A WebSocket tab's connection: its log interleaves the frames with the notes the
 *  interface writes, its totals add up over reconnects, and a drop may schedule a
 *  reconnect with the same snapshot. */
export class WebSocketSessionModel extends LiveConnection<WsLogEntry, WsConnectInfo, WsCloseInfo, WsStats> {
  readonly reconnectAt: Accessor<number | null>;
  attempt = 0;
  private statsBase: WsStats = ZERO_STATS;
  private timer: unknown = null;
  private readonly setReconnectAt: (at: number | null) => void;

  constructor(
    sessionId: string,
    url: string,
    readonly snapshot: RequestTabState,
  ) {
    super(sessionId, url, { keep: LOG_KEEP, budget: LOG_BUDGET, sizeOf: entrySize }, ZERO_STATS, env);
    [this.reconnectAt, this.setReconnectAt] = createSignal<number | null>(null);
  }

  note(tone: NoteTone, text: string, handshake?: WsConnectInfo): void {
    const entry: SessionNote = { sys: true, tone, text, at_ms: env.now() };
    if (handshake) entry.handshake = handshake;
    this.log.push([entry]);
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

  override busy(): boolean {
    return super.busy() || this.reconnectPending;
  }

  override retire(): void {
    this.cancelReconnect(false);
  }

  endSession(why: EndReason): void {
    if (why === "replaced") void env.disconnect(this.sessionId, 1000, "Replaced by a new connection");
    else void env.disconnect(this.sessionId, 1001, "Tab closed");
  }

  open(): Promise<void> {
    return this.connectWith(PREVIEW_CONNECT_MESSAGE, () => env.connect(structuredClone(this.snapshot), (message) => this.handle(message)));
  }

  protected opened(info: WsConnectInfo): void {
    this.attempt = 0;
    const parts = [`Connected · HTTP/1.1 ${info.status_code} ${info.status_text}`];
    if (info.subprotocol) parts.push(`subprotocol: ${info.subprotocol}`);
    if (info.tls) parts.push(info.tls.verified ? `TLS ${info.tls.protocol_version}` : "TLS NOT verified");
    this.note("ok", parts.join(" · "), info);
    for (const warning of info.warnings) this.note("warn", warning);
    this.markConnected(info);
  }

  protected failed(error: CoreError): void {
    const cancelled = error.kind === "Cancelled";
    if (cancelled) this.note("info", CANCELLED_MESSAGE);
    else this.note("error", `Connection failed · ${error.message}`);
    this.closeWith({ kind: cancelled ? "client_closed" : "failed", code: null, reason: "", message: cancelled ? CANCELLED_MESSAGE : error.message });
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
    this.closeWith({ kind: message.kind, code: message.code, reason: message.reason, message: message.message });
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

const sessions = new ConnectionRegistry<WebSocketSessionModel>();

/** The tab's model, or undefined; views follow the registry's changes. */
export function webSocketSession(tabId: string): WebSocketSessionModel | undefined {
  return sessions.get(tabId);
}

/** True while the tab's connection is open or opening, or a reconnect is pending. */
export function isWebSocketBusy(tabId: string): boolean {
  return sessions.busy(tabId);
}

/** Opens a connection for the tab as it is now; resolves once the attempt has ended. */
export async function connectWebSocket(tab: RequestTabState): Promise<WebSocketSessionModel> {
  const snapshot = structuredClone(unwrap(tab));
  // The engine names the session by the id it is sent the tab as: the saved request's.
  const model = new WebSocketSessionModel(requestIdOf(snapshot), snapshot.url, snapshot);
  sessions.replace(snapshot.id, model, env.desktop());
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
  return sendPrepared(sessions.peek(tabId), env, payload, format, disabledPaths, (id, data) => env.send(id, format, data, note));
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
  sessions.release(tabId, env.desktop());
}

/** The tab was saved under a new id: its model follows (the engine's session id stays). */
export function rekeyWebSocket(oldId: string, newId: string): void {
  sessions.rekey(oldId, newId);
}
