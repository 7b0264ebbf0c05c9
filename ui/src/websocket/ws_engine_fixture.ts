// A scripted engine for the WebSocket session store's tests, and the records it answers
// with: connects answer from `answers` (ok by default; "hold" waits for `release`),
// calls are recorded, timers run only when `fireTimers` is called.

import type { CommandReply, WsConnectInfo, WsMessage, WsStats } from "../gen/commands";
import type { RequestTabState } from "../workbench/tab_types";
import { normaliseTab } from "../workbench/tab_defaults";
import { setWsSessionEnv } from "./ws_session_store";

export const STATS: WsStats = { sent_frames: 1, received_frames: 2, sent_bytes: 10, received_bytes: 20, connected_ms: 5 };

export function info(fields: Partial<WsConnectInfo> = {}): WsConnectInfo {
  return {
    session_id: "t", connection_id: "c", url: "ws://127.0.0.1:1/x", status_code: 101, status_text: "Switching Protocols",
    http_version: "HTTP/1.1", subprotocol: null, request_headers: [], response_headers: [], remote_addr: "127.0.0.1:1",
    tls: null, warnings: [],
    timing: { dns_lookup_us: 0, tcp_connect_us: 0, proxy_tunnel_us: 0, tls_handshake_us: 0, upgrade_us: 0, total_us: 0 },
    connected_at_ms: 0, ...fields,
  };
}

export function fakeWsEngine(desktop = true) {
  const calls: unknown[][] = [];
  const answers: (CommandReply<WsConnectInfo> | "hold")[] = [];
  let release: (reply: CommandReply<WsConnectInfo>) => void = () => {};
  const timers: { cb: () => void; ms: number }[] = [];
  let onMessage: (m: WsMessage) => void = () => {};
  setWsSessionEnv({
    desktop: () => desktop,
    now: () => 1_000,
    clock: { request: () => 1, cancel: () => {}, later: () => {} },
    setTimer: (cb, ms) => {
      const t = { cb, ms };
      timers.push(t);
      return t;
    },
    clearTimer: (t) => {
      const at = timers.indexOf(t as (typeof timers)[number]);
      if (at >= 0) timers.splice(at, 1);
    },
    connect: async (tab, handler) => {
      calls.push(["connect", tab.id]);
      onMessage = handler;
      const answer = answers.shift() ?? { status: "ok", data: info() };
      return answer === "hold" ? new Promise((r) => (release = r)) : answer;
    },
    send: async (id, format, payload, note) => {
      calls.push(["send", id, format, payload, note]);
      return { status: "ok", data: { bytes: payload.length, unresolved_variables: [] } };
    },
    ping: async (id, payload) => {
      calls.push(["ping", id, payload]);
      return { status: "ok", data: null };
    },
    disconnect: async (id, code, reason) => {
      calls.push(["disconnect", id, code, reason]);
      return { status: "ok", data: true };
    },
    prepare: async (payload, language, paths) => {
      calls.push(["prepare", payload, language, paths]);
      return { status: "ok", data: `stripped:${payload}` };
    },
  });
  return {
    calls,
    answers,
    release: (reply: CommandReply<WsConnectInfo>) => release(reply),
    timers,
    message: (m: WsMessage) => onMessage(m),
    async fireTimers() {
      const due = timers.splice(0);
      for (const t of due) t.cb();
      await Promise.resolve();
      await Promise.resolve();
    },
  };
}

export function wsTab(id: string, reconnect: "off" | "limited" | "always" = "off"): RequestTabState {
  return normaliseTab({ id, protocol: "websocket", url: "ws://127.0.0.1:1/x", websocket: { reconnect } as never });
}

export const closed = (kind: "client_closed" | "server_closed" | "reset", code: number | null, reason: string, message = ""): WsMessage => ({
  type: "closed", kind, code, reason, message, stats: STATS,
});
