// The interface's model of a gRPC tab's call: the message log, the response headers, the
// final status, the totals and whether the client still sends. A registry keeps one model
// per request-tab id, so a call survives switching tabs.

import { createSignal, type Accessor } from "solid-js";
import { unwrap } from "solid-js/store";
import {
  commands,
  type CommandReply,
  type CoreError,
  type GrpcCallInfo,
  type GrpcEvent,
  type GrpcSendResult,
  type GrpcStats,
  type GrpcStatusInfo,
  type GrpcStreamMessage,
  type KeyValueRow,
} from "../gen/commands";
import type { RequestTabState } from "../workbench/tab_types";
import { EventChannel } from "../bridge/channel";
import { isDesktop } from "../bridge/host";
import { TabRegistry } from "../lib/tab_registry";
import { preparePayload } from "../live/prepare_payload";
import { browserClock, SessionLogBuffer, type FrameClock } from "../live/session_log_buffer";
import { asCoreError } from "../workbench/types";
import { dropGrpcCatalog, PREVIEW_GRPC_MESSAGE, rekeyGrpcCatalog } from "./grpc_catalog_store";
import { kindStreamsFromClient } from "./grpc_texts";
import { engineTab, requestIdOf } from "../workbench/tab_identity";

export const LOG_KEEP = 50_000;
export const LOG_BUDGET = 64 * 1024 * 1024;
export const NO_OPEN_CALL_MESSAGE = "No open call. Click Invoke first.";

export type GrpcCallStatus = "connecting" | "open" | "closed";

export interface GrpcCallResult {
  status: GrpcStatusInfo;
  trailers: KeyValueRow[];
}

export const ZERO_STATS: GrpcStats = { sent_messages: 0, received_messages: 0, sent_bytes: 0, received_bytes: 0, elapsed_ms: 0 };

const entrySize = (m: GrpcStreamMessage) => m.json.length + m.hex.length;

/** What the store reaches outside itself; tests give their own. */
export interface GrpcCallEnv {
  desktop: () => boolean;
  now: () => number;
  clock: FrameClock;
  invoke: (tab: RequestTabState, onEvent: (event: GrpcEvent) => void) => Promise<CommandReply<GrpcCallInfo>>;
  send: (sessionId: string, message: string, note: string | null) => Promise<CommandReply<GrpcSendResult>>;
  endStream: (sessionId: string) => Promise<CommandReply<boolean>>;
  cancel: (sessionId: string) => Promise<CommandReply<boolean>>;
  prepare: typeof preparePayload;
}

const engineEnv: GrpcCallEnv = {
  desktop: isDesktop,
  now: () => Date.now(),
  clock: browserClock,
  invoke: (tab, onEvent) => commands.grpcInvoke(engineTab(tab), new EventChannel<GrpcEvent>(onEvent)),
  send: (id, message, note) => commands.grpcSend(id, message, note),
  endStream: (id) => commands.grpcEndStream(id),
  cancel: (id) => commands.grpcCancel(id),
  prepare: preparePayload,
};

let env: GrpcCallEnv = engineEnv;

/** Replaces what the store reaches outside itself (tests); no argument restores the engine. */
export function setGrpcCallEnv(next?: Partial<GrpcCallEnv>): void {
  env = { ...engineEnv, ...next };
}

export class GrpcCallModel {
  readonly log: SessionLogBuffer<GrpcStreamMessage>;
  readonly startedAt: number;
  readonly status: Accessor<GrpcCallStatus>;
  readonly info: Accessor<GrpcCallInfo | null>;
  readonly headers: Accessor<KeyValueRow[] | null>;
  readonly result: Accessor<GrpcCallResult | null>;
  readonly failure: Accessor<CoreError | null>;
  readonly stats: Accessor<GrpcStats>;
  readonly lastReceived: Accessor<GrpcStreamMessage | null>;
  readonly clientStreams: Accessor<boolean>;
  readonly halfClosed: Accessor<boolean>;
  private readonly set: {
    status: (s: GrpcCallStatus) => void;
    info: (i: GrpcCallInfo) => void;
    headers: (h: KeyValueRow[]) => void;
    result: (r: GrpcCallResult) => void;
    failure: (f: CoreError) => void;
    stats: (s: GrpcStats) => void;
    lastReceived: (m: GrpcStreamMessage) => void;
    clientStreams: (b: boolean) => void;
    halfClosed: (b: boolean) => void;
  };

  constructor(
    readonly sessionId: string,
    readonly url: string,
    readonly path: string,
    clientStreamsGuess: boolean,
  ) {
    this.log = new SessionLogBuffer<GrpcStreamMessage>({ keep: LOG_KEEP, budget: LOG_BUDGET, sizeOf: entrySize }, env.clock);
    this.startedAt = env.now();
    const [status, setStatus] = createSignal<GrpcCallStatus>("connecting");
    const [info, setInfo] = createSignal<GrpcCallInfo | null>(null);
    const [headers, setHeaders] = createSignal<KeyValueRow[] | null>(null);
    const [result, setResult] = createSignal<GrpcCallResult | null>(null);
    const [failure, setFailure] = createSignal<CoreError | null>(null);
    const [stats, setStats] = createSignal<GrpcStats>(ZERO_STATS);
    const [lastReceived, setLastReceived] = createSignal<GrpcStreamMessage | null>(null);
    const [clientStreams, setClientStreams] = createSignal(clientStreamsGuess);
    const [halfClosed, setHalfClosed] = createSignal(!clientStreamsGuess);
    this.status = status;
    this.info = info;
    this.headers = headers;
    this.result = result;
    this.failure = failure;
    this.stats = stats;
    this.lastReceived = lastReceived;
    this.clientStreams = clientStreams;
    this.halfClosed = halfClosed;
    this.set = {
      status: (s) => setStatus(s),
      info: (i) => setInfo(() => i),
      headers: (h) => setHeaders(() => h),
      result: (r) => setResult(() => r),
      failure: (f) => setFailure(() => f),
      stats: (s) => setStats(() => s),
      lastReceived: (m) => setLastReceived(() => m),
      clientStreams: (b) => setClientStreams(b),
      halfClosed: (b) => setHalfClosed(b),
    };
  }

  /** Starts the call with the tab as it was at Invoke; resolves once the start has ended. */
  async start(snapshot: RequestTabState): Promise<void> {
    if (!env.desktop()) {
      this.failed({ kind: "Internal", message: PREVIEW_GRPC_MESSAGE });
      return;
    }
    let reply: CommandReply<GrpcCallInfo>;
    try {
      reply = await env.invoke(snapshot, (event) => this.handle(event));
    } catch (e) {
      this.failed({ kind: "Internal", message: e instanceof Error ? e.message : String(e) });
      return;
    }
    if (reply.status === "ok") this.opened(reply.data);
    else this.failed(asCoreError(reply.error));
  }

  /** The engine's answer on the method's kind overrides the catalog's guess. */
  opened(info: GrpcCallInfo): void {
    this.set.info(info);
    const streams = kindStreamsFromClient(info.kind);
    if (streams !== this.clientStreams()) {
      this.set.clientStreams(streams);
      this.set.halfClosed(!streams);
    }
    if (this.status() === "connecting") this.set.status("open");
  }

  failed(error: CoreError): void {
    this.log.flush();
    this.set.failure(error);
    this.set.status("closed");
  }

  handle(event: GrpcEvent): void {
    switch (event.type) {
      case "headers":
        this.set.headers(event.metadata);
        return;
      case "messages": {
        this.log.push(event.messages);
        this.set.stats(event.stats);
        const last = newestReceived(event.messages);
        if (last) this.set.lastReceived(last);
        return;
      }
      case "closed":
        this.log.flush();
        this.set.stats(event.stats);
        this.set.result({ status: event.status, trailers: event.trailers });
        this.set.status("closed");
        return;
    }
  }

  /** Marks the sending side finished (before the engine hears of it). */
  markHalfClosed(): void {
    this.set.halfClosed(true);
  }

  /** Empties the log; totals, headers and the result stay. */
  clear(): void {
    this.log.clear();
  }
}

/** The newest received message of a batch; an end of stream never counts. */
export function newestReceived(batch: readonly GrpcStreamMessage[]): GrpcStreamMessage | null {
  for (let i = batch.length - 1; i >= 0; i--) {
    if (batch[i].direction === "received" && batch[i].kind === "message") return batch[i];
  }
  return null;
}

const calls = new TabRegistry<GrpcCallModel>();

/** The registry's change counter. */
export const grpcCallsVersion = calls.version;

/** The tab's model, or undefined; views follow the registry's changes. */
export function grpcCall(tabId: string): GrpcCallModel | undefined {
  return calls.get(tabId);
}

/** True while the tab's call is connecting or open. */
export function isGrpcBusy(tabId: string): boolean {
  const model = grpcCall(tabId);
  return !!model && model.status() !== "closed";
}

export function grpcPath(service: string, method: string): string {
  return `/${service}/${method}`;
}

/** A cancel nobody waits for: the call then ends on its channel, or is gone already. */
function cancelUnawaited(sessionId: string): void {
  env.cancel(sessionId).catch(() => undefined);
}

/** Starts a call for the tab as it is now; resolves once the start attempt has ended. */
export async function invokeGrpc(tab: RequestTabState, clientStreamsGuess: boolean): Promise<GrpcCallModel> {
  const snapshot = structuredClone(unwrap(tab));
  // The engine names the call by the id it is sent the tab as: the saved request's.
  const sessionId = requestIdOf(snapshot);
  const old = calls.peek(snapshot.id);
  // With the same id the engine replaces the old call itself.
  if (old && old.status() !== "closed" && old.sessionId !== sessionId && env.desktop()) cancelUnawaited(old.sessionId);
  const model = new GrpcCallModel(sessionId, snapshot.url, grpcPath(snapshot.grpc.service, snapshot.grpc.method), clientStreamsGuess);
  calls.set(snapshot.id, model);
  await model.start(snapshot);
  return model;
}

export async function sendGrpcMessage(
  tabId: string,
  message: string,
  note: string | null,
  disabledPaths: readonly string[],
): Promise<CommandReply<GrpcSendResult>> {
  const model = calls.peek(tabId);
  if (!model || model.status() !== "open") {
    return { status: "error", error: { kind: "InvalidConfig", message: NO_OPEN_CALL_MESSAGE } };
  }
  const prepared = await env.prepare(message, "json", disabledPaths);
  if (prepared.status === "error") return prepared;
  return env.send(model.sessionId, prepared.data, note);
}

/** Half-closes the call's sending side; the buttons disable before the engine answers. */
export async function endGrpcStream(tabId: string): Promise<CommandReply<boolean> | undefined> {
  const model = calls.peek(tabId);
  if (!model || model.status() !== "open" || !env.desktop()) return undefined;
  model.markHalfClosed();
  return env.endStream(model.sessionId);
}

export async function cancelGrpc(tabId: string): Promise<void> {
  const model = calls.peek(tabId);
  if (!model || model.status() === "closed" || !env.desktop()) return;
  await env.cancel(model.sessionId);
}

/** The tab is closing: a running call is cancelled and the model and services go. */
export function releaseGrpc(tabId: string): void {
  const model = calls.peek(tabId);
  if (model) {
    if (model.status() !== "closed" && env.desktop()) cancelUnawaited(model.sessionId);
    calls.delete(tabId);
  }
  dropGrpcCatalog(tabId);
}

/** The tab was saved under a new id: its call follows (the engine's session id stays). */
export function rekeyGrpc(oldId: string, newId: string): void {
  if (oldId === newId) return;
  calls.rekey(oldId, newId);
  rekeyGrpcCatalog(oldId, newId);
}
