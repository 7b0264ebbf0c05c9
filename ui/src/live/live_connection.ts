// What every live connection of a tab has in the interface, whatever its protocol: the
// entry log, the status, the connect details, how it ended and the totals, the connect
// attempt, and the registry steps of replacing, releasing and sending on a connection.
// Each protocol's model adds what its own messages carry.

import { createSignal, type Accessor } from "solid-js";
import type { CommandReply, CoreError, WsPayloadFormat } from "../gen/commands";
import { TabRegistry } from "../lib/tab_registry";
import { asCoreError } from "../workbench/types";
import type { preparePayload } from "./prepare_payload";
import { SessionLogBuffer, type FrameClock, type LogLimits } from "./session_log_buffer";

export type LiveStatus = "connecting" | "connected" | "closing" | "closed";

export const NOT_CONNECTED_MESSAGE = "Not connected. Click Connect first.";
export const CANCELLED_MESSAGE = "Connection attempt cancelled";

/** What a connection model reaches outside itself; tests give their own. */
export interface ConnectionEnv {
  desktop: () => boolean;
  now: () => number;
  clock: FrameClock;
  prepare: typeof preparePayload;
}

/** Why a connection is ended from the interface's side. */
export type EndReason = "replaced" | "tab_closed";

/** A signal whose setter takes the new value as it is. */
function valueSignal<T>(initial: T): [Accessor<T>, (value: T) => void] {
  const [get, set] = createSignal<T>(initial);
  return [get, (value) => set(() => value)];
}

export abstract class LiveConnection<Entry, Info, Close, Stats> {
  readonly log: SessionLogBuffer<Entry>;
  readonly startedAt: number;
  readonly status: Accessor<LiveStatus>;
  readonly info: Accessor<Info | null>;
  readonly closeInfo: Accessor<Close | null>;
  readonly stats: Accessor<Stats>;
  protected readonly setStatus: (s: LiveStatus) => void;
  protected readonly setInfo: (i: Info | null) => void;
  protected readonly setCloseInfo: (c: Close | null) => void;
  protected readonly setStats: (s: Stats) => void;

  constructor(
    readonly sessionId: string,
    readonly url: string,
    limits: LogLimits<Entry>,
    zeroStats: Stats,
    protected readonly env: ConnectionEnv,
  ) {
    this.log = new SessionLogBuffer<Entry>(limits, env.clock);
    this.startedAt = env.now();
    [this.status, this.setStatus] = valueSignal<LiveStatus>("connecting");
    [this.info, this.setInfo] = valueSignal<Info | null>(null);
    [this.closeInfo, this.setCloseInfo] = valueSignal<Close | null>(null);
    [this.stats, this.setStats] = valueSignal<Stats>(zeroStats);
  }

  /** Empties the log; the totals stay. */
  clear(): void {
    this.log.clear();
  }

  closing(): void {
    if (this.status() === "connected") this.setStatus("closing");
  }

  /** True while the tab holds this connection open or opening. */
  busy(): boolean {
    return this.status() !== "closed";
  }

  /** Stops what the model would still do by itself (a pending reconnect); the model is
   *  leaving its tab. */
  retire(): void {}

  /** Asks the engine to end the session: the model was replaced, or its tab closed. */
  abstract endSession(why: EndReason): void;

  protected abstract opened(info: Info): void;
  protected abstract failed(error: CoreError): void;

  /** Runs the protocol's connect command; in preview mode the attempt fails at once
   *  with `previewMessage`, and an exception fails it as Internal. */
  protected async connectWith(previewMessage: string, connect: () => Promise<CommandReply<Info>>): Promise<void> {
    if (!this.env.desktop()) {
      this.failed({ kind: "Internal", message: previewMessage });
      return;
    }
    let reply: CommandReply<Info>;
    try {
      reply = await connect();
    } catch (e) {
      this.failed({ kind: "Internal", message: e instanceof Error ? e.message : String(e) });
      return;
    }
    if (reply.status === "ok") this.opened(reply.data);
    else this.failed(asCoreError(reply.error));
  }

  /** The log complete, then the status closed with how it ended. */
  protected closeWith(close: Close): void {
    this.log.flush();
    this.setStatus("closed");
    this.setCloseInfo(close);
  }

  /** A connect reply arriving after a close keeps the connection closed. */
  protected markConnected(info: Info): void {
    this.setInfo(info);
    if (this.status() === "connecting") this.setStatus("connected");
  }
}

/** What the registry and the sends read of a connection, whatever its entries. */
interface AnyConnection {
  readonly sessionId: string;
  status(): LiveStatus;
  busy(): boolean;
  retire(): void;
  endSession(why: EndReason): void;
}

/** The tabs' connection models by tab id. */
export class ConnectionRegistry<M extends AnyConnection> extends TabRegistry<M> {
  /** The model takes its tab's place. The engine replaces a session of the same id by
   *  itself; one under another id (the tab was re-keyed since) that is still open is
   *  ended here. */
  replace(tabId: string, model: M, desktop: boolean): void {
    const old = this.peek(tabId);
    if (old) {
      old.retire();
      if (old.status() !== "closed" && old.sessionId !== model.sessionId && desktop) old.endSession("replaced");
    }
    this.set(tabId, model);
  }

  /** The tab is closing: a session still open is ended and the model goes. */
  release(tabId: string, desktop: boolean): void {
    const model = this.peek(tabId);
    if (!model) return;
    model.retire();
    if (model.status() !== "closed" && desktop) model.endSession("tab_closed");
    this.delete(tabId);
  }

  busy(tabId: string): boolean {
    return this.get(tabId)?.busy() ?? false;
  }
}

export function notConnected<T>(): CommandReply<T> {
  return { status: "error", error: { kind: "InvalidConfig", message: NOT_CONNECTED_MESSAGE } };
}

/** Sends on a connected model: a JSON payload loses the keys turned off first, then
 *  `send` gets the session id and the text to transmit. */
export async function sendPrepared<R>(
  model: AnyConnection | undefined,
  env: ConnectionEnv,
  payload: string,
  format: WsPayloadFormat,
  disabledPaths: readonly string[],
  send: (sessionId: string, prepared: string) => Promise<CommandReply<R>>,
): Promise<CommandReply<R>> {
  if (!model || model.status() !== "connected") return notConnected();
  const prepared = await env.prepare(payload, format === "json" ? "json" : null, disabledPaths);
  if (prepared.status === "error") return prepared;
  return send(model.sessionId, prepared.data);
}
