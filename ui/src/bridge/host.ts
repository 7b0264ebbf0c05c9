// The host bridge object: how the page reaches the Corvanite process. In the desktop
// window the shell provides a script message handler; in a browser (`corvanite --serve`)
// the page talks over a WebSocket to /ipc with the per-launch token from the address.
// Both carry the same frames:
//   page -> host  {t:"call", id, cmd, args}
//   host -> page  {t:"ok", id, value} | {t:"err", id, error:{kind,message}} | {t:"reject", id, text}
//                 {t:"bytes", id, b64} (desktop) or a binary frame [u32 id LE][bytes] (browser)
//                 {t:"ch", ch, frame:{index, message} | {index, end}}
// Over the WebSocket a text message is one of these frames or an array of several, given
// in that order; the desktop shell posts an array of frame texts. Either way the page
// hands every frame on in order, in the one task that received them.

export interface ChannelFrame {
  index: number;
  message?: unknown;
  end?: unknown;
}

export interface HostBridge {
  /** Resolves with the command's result; rejects with the error reply object or the
   *  host's rejection text (plain values), or an Error when the bridge itself fails. */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  registerChannel(receive: (frame: ChannelFrame) => void): number;
  unregisterChannel(id: number): void;
  /** Calls `listener` with true each time the connection to the engine opens and with
   *  false each time it closes; answers a function that stops the calls. A bridge
   *  without the method never loses its engine while the page lives. */
  onConnectionChange?(listener: (open: boolean) => void): () => void;
}

/** The failure of every call that waited on a connection that closed, or that found
 *  none to open: the page no longer reaches the engine. */
export const ENGINE_NOT_CONNECTED_MESSAGE = "The Corvanite engine is not connected: the connection to it closed";

declare global {
  interface Window {
    __CORVANITE_BRIDGE__?: HostBridge;
    /** Set by the desktop shell's start-up script in the app's top-level document. */
    __CORVANITE_HOST__?: string;
  }
}

export type HostFrame =
  | { t: "ok"; id: number; value: unknown }
  | { t: "err"; id: number; error: unknown }
  | { t: "reject"; id: number; text: string }
  | { t: "bytes"; id: number; b64: string }
  | { t: "ch"; ch: number; frame: ChannelFrame };

interface PendingCall {
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

/** A plugin command that the page answers itself. */
export type PagePlugin = (args: Record<string, unknown> | undefined) => Promise<unknown>;

/** The plugin commands the served page answers itself, by name ("plugin:dialog|open"):
 *  the desktop shell shows its native dialogs, while the engine behind a browser has no
 *  window to show one in. */
const pagePlugins = new Map<string, PagePlugin>();

/** Lets the served page answer `cmd` itself; the desktop window keeps its shell's answer.
 *  Returns the undo. */
export function providePagePlugin(cmd: string, plugin: PagePlugin): () => void {
  pagePlugins.set(cmd, plugin);
  return () => {
    if (pagePlugins.get(cmd) === plugin) pagePlugins.delete(cmd);
  };
}

/** The protocol both transports share; `send` writes one call frame. Commands named in
 *  `ownPlugins` are answered in the page and never sent. */
export class BridgeCore implements HostBridge {
  private nextCallId = 1;
  private nextChannelId = 1;
  private readonly calls = new Map<number, PendingCall>();
  private readonly channels = new Map<number, (frame: ChannelFrame) => void>();
  private readonly connectionListeners = new Set<(open: boolean) => void>();

  constructor(
    private readonly send: (frameText: string) => void,
    private readonly ownPlugins?: ReadonlyMap<string, PagePlugin>,
  ) {}

  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
    const own = this.ownPlugins?.get(cmd);
    if (own) return own(args);
    const id = this.nextCallId++;
    return new Promise((resolve, reject) => {
      this.calls.set(id, { resolve, reject });
      try {
        // Channels serialise themselves as "__CHANNEL__:<id>" through toJSON.
        this.send(JSON.stringify(args === undefined ? { t: "call", id, cmd } : { t: "call", id, cmd, args }));
      } catch (e) {
        this.calls.delete(id);
        reject(e instanceof Error ? e : new Error(String(e)));
      }
    });
  }

  registerChannel(receive: (frame: ChannelFrame) => void): number {
    const id = this.nextChannelId++;
    this.channels.set(id, receive);
    return id;
  }

  unregisterChannel(id: number): void {
    this.channels.delete(id);
  }

  /** One frame from the host. Frames for unknown calls or channels are dropped. */
  receive(frame: HostFrame): void {
    if (frame.t === "ch") {
      this.channels.get(frame.ch)?.(frame.frame);
      return;
    }
    const call = this.calls.get(frame.id);
    if (!call) return;
    this.calls.delete(frame.id);
    switch (frame.t) {
      case "ok": call.resolve(frame.value); break;
      case "err": call.reject(frame.error); break;
      case "reject": call.reject(frame.text); break;
      case "bytes": call.resolve(base64ToBytes(frame.b64)); break;
    }
  }

  receiveBytes(id: number, bytes: Uint8Array): void {
    const call = this.calls.get(id);
    if (!call) return;
    this.calls.delete(id);
    call.resolve(bytes);
  }

  /** The connection is gone: every waiting call fails as a bridge failure. */
  failAll(reason: string): void {
    for (const call of this.calls.values()) call.reject(new Error(reason));
    this.calls.clear();
  }

  onConnectionChange(listener: (open: boolean) => void): () => void {
    this.connectionListeners.add(listener);
    return () => this.connectionListeners.delete(listener);
  }

  /** The transport reached the engine. */
  connectionOpened(): void {
    for (const listener of this.connectionListeners) listener(true);
  }

  /** The transport lost the engine (or never reached it): waiting calls fail first, so
   *  that listeners see no call still waiting. */
  connectionClosed(): void {
    this.failAll(ENGINE_NOT_CONNECTED_MESSAGE);
    for (const listener of this.connectionListeners) listener(false);
  }
}

/** A text message of the WebSocket: one host frame, or an array of frames handed on in
 *  their order. */
export function receiveMessage(core: BridgeCore, text: string): void {
  const parsed = JSON.parse(text) as HostFrame | HostFrame[];
  if (!Array.isArray(parsed)) {
    core.receive(parsed);
    return;
  }
  for (const frame of parsed) {
    // A frame that fails to be handed on does not hold back the ones behind it.
    try {
      core.receive(frame);
    } catch (error) {
      queueMicrotask(() => {
        throw error;
      });
    }
  }
}

function base64ToBytes(b64: string): Uint8Array {
  const text = atob(b64);
  const out = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i);
  return out;
}

const TOKEN_KEY = "corvanite.session.token";

/** Reads the launch token from "#token=..." (and removes it from the address bar), or
 *  from this tab's session storage after a reload. */
function takeLaunchToken(): string | null {
  const match = /(?:^#|&)token=([0-9a-f]{16,128})(?:&|$)/.exec(location.hash);
  if (match) {
    try { sessionStorage.setItem(TOKEN_KEY, match[1]); } catch { /* storage off: token lives for this load */ }
    history.replaceState(null, "", location.pathname + location.search);
    return match[1];
  }
  try { return sessionStorage.getItem(TOKEN_KEY); } catch { return null; }
}

/** The bridge of the served page over `send`: the plugin commands the page provides
 *  (providePagePlugin) are answered in the page, every other call is sent. */
export function servedPageBridge(send: (frameText: string) => void): BridgeCore {
  return new BridgeCore(send, pagePlugins);
}

function webSocketBridge(token: string): BridgeCore {
  let socket: WebSocket | null = null;
  let open = false;
  const waiting: string[] = [];
  const core = servedPageBridge((text) => {
    if (!socket) connect();
    if (open) socket!.send(text);
    else waiting.push(text);
  });
  const connect = () => {
    const url = `${location.protocol === "https:" ? "wss" : "ws"}://${location.host}/ipc`;
    const ws = new WebSocket(url, [`corvanite.${token}`]);
    ws.binaryType = "arraybuffer";
    socket = ws;
    ws.onopen = () => {
      open = true;
      for (const text of waiting.splice(0)) ws.send(text);
      core.connectionOpened();
    };
    ws.onmessage = (event) => {
      if (typeof event.data === "string") {
        receiveMessage(core, event.data);
      } else {
        const data = new Uint8Array(event.data as ArrayBuffer);
        if (data.length < 4) return;
        const id = data[0] | (data[1] << 8) | (data[2] << 16) | (data[3] << 24);
        core.receiveBytes(id >>> 0, data.slice(4));
      }
    };
    // The next call opens a new connection, which ends here again when nothing answers.
    ws.onclose = () => {
      open = false;
      socket = null;
      waiting.length = 0;
      core.connectionClosed();
    };
  };
  return core;
}

/** The desktop window: the shell's bridge script (a script world of its own in this
 *  document) takes calls posted to this window and posts host frames back. Messages
 *  from any other window (a frame inside the page) are ignored on both sides. */
function desktopBridge(): BridgeCore {
  const core = new BridgeCore((text) => window.postMessage({ corvaniteCall: text }, "*"));
  window.addEventListener("message", (event) => {
    if (event.source !== window) return;
    const texts = (event.data as { corvaniteHostFrames?: unknown } | null)?.corvaniteHostFrames;
    if (!Array.isArray(texts)) return;
    for (const text of texts) if (typeof text === "string") receiveMessage(core, text);
  });
  return core;
}

/** Sets up the bridge object once, before the interface starts. Without a host the
 *  page has no bridge: it reaches no engine and says so. */
export function installBridge(): void {
  if (window.__CORVANITE_BRIDGE__) return;
  if (window.__CORVANITE_HOST__ === "webkit") {
    window.__CORVANITE_BRIDGE__ = desktopBridge();
    return;
  }
  const token = takeLaunchToken();
  if (token) window.__CORVANITE_BRIDGE__ = webSocketBridge(token);
}

export function hostBridge(): HostBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__CORVANITE_BRIDGE__;
}

/** Desktop mode: the engine is reachable. Every store tests this before calling it. */
export function isDesktop(): boolean {
  return hostBridge() !== undefined;
}
