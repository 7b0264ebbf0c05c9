// A scripted engine for the live session store's tests, and the records it answers with:
// connects answer from `answers`, or wait until a disconnect cancels them; every call is
// recorded.

import type { CommandReply, LiveConnectInfo, LiveEvent, LiveStats } from "../gen/commands";
import type { RequestTabState } from "../workbench/tab_types";
import { normaliseTab } from "../workbench/tab_defaults";
import { setLiveSessionEnv, type LiveKind } from "./live_session_store";

export const STATS: LiveStats = { sent: 1, received: 2, sent_bytes: 10, received_bytes: 20, connected_ms: 5 };

export function info(): LiveConnectInfo {
  return {
    session_id: "a", connection_id: "c", url: "mqtt://127.0.0.1:1", remote_addr: "127.0.0.1:1", tls: null,
    timing: { dns_lookup_us: 0, tcp_connect_us: 0, proxy_tunnel_us: 0, tls_handshake_us: 0, handshake_us: 0, total_us: 0 },
    details: [], request_headers: [], response_headers: [], warnings: [], connected_at_ms: 0,
  };
}

export function fakeLiveEngine(desktop = true) {
  const calls: unknown[][] = [];
  const answers: CommandReply<LiveConnectInfo>[] = [];
  let onEvent: (e: LiveEvent) => void = () => {};
  let hold: ((r: CommandReply<LiveConnectInfo>) => void) | null = null;
  const ok = <T>(data: T): CommandReply<T> => ({ status: "ok", data });
  setLiveSessionEnv({
    desktop: () => desktop,
    now: () => 1_000,
    clock: { request: () => 1, cancel: () => {}, later: () => {} },
    connect: (kind, tab, handler) => {
      calls.push(["connect", kind, tab.id]);
      onEvent = handler;
      const answer = answers.shift();
      if (answer) return Promise.resolve(answer);
      return new Promise((r) => (hold = r));
    },
    disconnect: async (kind, id) => {
      calls.push(["disconnect", kind, id]);
      hold?.({ status: "error", error: { kind: "Cancelled", message: "cancelled" } });
      return ok(true);
    },
    closeTab: async (id) => {
      calls.push(["closeTab", id]);
      return ok(null);
    },
    publish: async (...args) => {
      calls.push(["publish", ...args]);
      return ok({ bytes: 1, unresolved_variables: [] });
    },
    subscribe: async (...args) => {
      calls.push(["subscribe", ...args]);
      return ok(null);
    },
    unsubscribe: async (...args) => {
      calls.push(["unsubscribe", ...args]);
      return ok(null);
    },
    emit: async (...args) => {
      calls.push(["emit", ...args]);
      return ok({ bytes: 1, unresolved_variables: [] });
    },
    prepare: async (payload, language, paths) => {
      calls.push(["prepare", payload, language, paths]);
      return ok(`prepared:${payload}`);
    },
  });
  return { calls, answers, event: (e: LiveEvent) => onEvent(e), release: (r: CommandReply<LiveConnectInfo>) => hold?.(r) };
}

export function tab(id: string, protocol: LiveKind, fields: Partial<RequestTabState> = {}): RequestTabState {
  return normaliseTab({ id, protocol, url: "mqtt://127.0.0.1:1", ...fields });
}
