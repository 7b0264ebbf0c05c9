// The steps every live connection shares, held for both stores that use them: the
// WebSocket sessions and the MQTT / Socket.IO / GraphQL sessions.

import { afterEach, describe, expect, it } from "vitest";
import type { CommandReply, WsPayloadFormat } from "../gen/commands";
import type { RequestTabState } from "../workbench/tab_types";
import { closed, fakeWsEngine, info as wsInfo, wsTab } from "../websocket/ws_engine_fixture";
import {
  connectWebSocket,
  isWebSocketBusy,
  rekeyWebSocket,
  releaseWebSocket,
  sendWebSocketMessage,
  setWsSessionEnv,
  webSocketSession,
} from "../websocket/ws_session_store";
import { NOT_CONNECTED_MESSAGE } from "./live_connection";
import { fakeLiveEngine, info as liveInfo, STATS, tab } from "./live_engine_fixture";
import { connectLive, emitSocketIo, isLiveBusy, liveSession, rekeyLive, releaseLive, setLiveSessionEnv } from "./live_session_store";

interface Connection {
  status: () => string;
  closeInfo: () => { message: string } | null;
}

/** One store over its scripted engine. */
interface Kind {
  name: string;
  engine: (desktop: boolean) => {
    calls: unknown[][];
    connect: (tabId: string, fields?: Partial<RequestTabState>) => Promise<Connection>;
    /** A connect whose reply waits for `answer`, while a close arrives first. */
    closeBeforeReply: (tabId: string) => Promise<Connection>;
    closeArrives: () => void;
  };
  send: (tabId: string, format: WsPayloadFormat, payload: string, paths: string[]) => Promise<CommandReply<unknown>>;
  /** The engine call that a send of the payload as text makes, with its note. */
  sent: (sessionId: string, payload: string) => unknown[];
  prepared: (payload: string) => string;
  session: (tabId: string) => { sessionId: string } | undefined;
  busy: (tabId: string) => boolean;
  rekey: (oldId: string, newId: string) => void;
  release: (tabId: string) => void;
  /** The call that ends an open session: replaced by a new connect, or its tab closed. */
  ended: (sessionId: string, why: "replaced" | "tab_closed") => unknown[];
}

const KINDS: Kind[] = [
  {
    name: "websocket",
    engine: (desktop) => {
      const e = fakeWsEngine(desktop);
      return {
        calls: e.calls,
        connect: (id, fields) => connectWebSocket({ ...wsTab(id), ...fields }),
        closeBeforeReply: async (id) => {
          e.answers.push("hold");
          const pending = connectWebSocket(wsTab(id));
          await Promise.resolve();
          e.message(closed("server_closed", 1000, ""));
          e.release({ status: "ok", data: wsInfo() });
          return pending;
        },
        closeArrives: () => e.message(closed("server_closed", 1000, "")),
      };
    },
    send: (id, format, payload, paths) => sendWebSocketMessage(id, format, payload, 'Template "t"', paths),
    sent: (id, payload) => ["send", id, "text", payload, 'Template "t"'],
    prepared: (payload) => `stripped:${payload}`,
    session: webSocketSession,
    busy: isWebSocketBusy,
    rekey: rekeyWebSocket,
    release: releaseWebSocket,
    ended: (id, why) => (why === "replaced" ? ["disconnect", id, 1000, "Replaced by a new connection"] : ["disconnect", id, 1001, "Tab closed"]),
  },
  {
    name: "socketio",
    engine: (desktop) => {
      const e = fakeLiveEngine(desktop);
      const closedEvent = () => e.event({ type: "closed", kind: "server_closed", message: "bye", stats: STATS });
      return {
        calls: e.calls,
        connect: (id, fields) => {
          e.answers.push({ status: "ok", data: liveInfo() });
          return connectLive("socketio", tab(id, "socketio", fields));
        },
        closeBeforeReply: async (id) => {
          const pending = connectLive("socketio", tab(id, "socketio"));
          closedEvent();
          e.release({ status: "ok", data: liveInfo() });
          return pending;
        },
        closeArrives: closedEvent,
      };
    },
    send: (id, format, payload, paths) => emitSocketIo(id, "ev", payload, format, false, null, "n", paths),
    sent: (id, payload) => ["emit", id, "ev", payload, "text", false, null, "n"],
    prepared: (payload) => `prepared:${payload}`,
    session: liveSession,
    busy: isLiveBusy,
    rekey: rekeyLive,
    release: releaseLive,
    ended: (id) => ["closeTab", id],
  },
];

afterEach(() => {
  for (const kind of KINDS) for (const id of ["a", "b", "a@c2"]) kind.release(id);
  setWsSessionEnv();
  setLiveSessionEnv();
});

describe.each(KINDS)("$name connections", (kind) => {
  const ends = (calls: unknown[][]) => calls.filter((c) => c[0] === "disconnect" || c[0] === "closeTab");

  it("are replaced under the same id by the engine, and ended here after the tab was re-keyed", async () => {
    const e = kind.engine(true);
    await e.connect("a");
    await e.connect("a");
    expect(ends(e.calls)).toEqual([]);
    kind.rekey("a", "b");
    expect(kind.session("a")).toBeUndefined();
    expect(kind.session("b")?.sessionId).toBe("a");
    await e.connect("b");
    expect(ends(e.calls)).toEqual([kind.ended("a", "replaced")]);
  });

  it("of a tab keyed apart from its saved request go by the request's id, the session the engine opened", async () => {
    const e = kind.engine(true);
    // A namesake of another collection holds the tab id "a": this tab shows c2's "a".
    await e.connect("a@c2", { saved_id: "a", collection_id: "c2" });
    expect(kind.session("a@c2")?.sessionId).toBe("a");
    await kind.send("a@c2", "text", "x", []);
    expect(e.calls.at(-1)).toEqual(kind.sent("a", kind.prepared("x")));
    // Connecting again reaches the same engine session, which the engine replaces itself.
    await e.connect("a@c2", { saved_id: "a", collection_id: "c2" });
    expect(ends(e.calls)).toEqual([]);
    kind.release("a@c2");
    expect(ends(e.calls)).toEqual([kind.ended("a", "tab_closed")]);
  });

  it("end with their tab only while open", async () => {
    const e = kind.engine(true);
    await e.connect("a");
    expect(kind.busy("a")).toBe(true);
    kind.release("a");
    expect(ends(e.calls)).toEqual([kind.ended("a", "tab_closed")]);
    expect([kind.session("a"), kind.busy("a")]).toEqual([undefined, false]);
    await e.connect("b");
    e.closeArrives();
    kind.release("b");
    expect(ends(e.calls).length).toBe(1);
  });

  it("stay closed when the close arrived before the connect reply", async () => {
    const model = await kind.engine(true).closeBeforeReply("a");
    expect(model.status()).toBe("closed");
  });

  it("refuse sends until connected, and strip ticked-off keys of JSON only", async () => {
    const e = kind.engine(true);
    expect(await kind.send("a", "text", "x", [])).toEqual({ status: "error", error: { kind: "InvalidConfig", message: NOT_CONNECTED_MESSAGE } });
    expect(e.calls).toEqual([]);
    await e.connect("a");
    await kind.send("a", "json", '{"a":1}', ["/a"]);
    await kind.send("a", "text", "x", ["/a"]);
    expect(e.calls.filter((c) => c[0] === "prepare")).toEqual([
      ["prepare", '{"a":1}', "json", ["/a"]],
      ["prepare", "x", null, ["/a"]],
    ]);
    expect(e.calls.at(-1)).toEqual(kind.sent("a", kind.prepared("x")));
  });

  it("fail at once in preview mode, saying the desktop application is needed", async () => {
    const e = kind.engine(false);
    const model = await e.connect("a");
    expect(model.status()).toBe("closed");
    expect(model.closeInfo()?.message).toMatch(/desktop application/);
    expect(e.calls).toEqual([]);
  });
});
