import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EventChannel } from "./channel";
import { installBridge, type HostBridge } from "./host";

/** The browser's WebSocket as the served page's bridge uses it: the test opens it and
 *  hands it the host's messages. */
class ScriptedSocket {
  static made: ScriptedSocket[] = [];
  binaryType = "blob";
  sent: string[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onclose: (() => void) | null = null;
  constructor(
    readonly url: string,
    readonly protocols: string[],
  ) {
    ScriptedSocket.made.push(this);
  }
  send(text: string): void {
    this.sent.push(text);
  }
}

const ch = (channel: number, index: number, message: unknown) => ({ t: "ch", ch: channel, frame: { index, message } });
const chEnd = (channel: number, index: number) => ({ t: "ch", ch: channel, frame: { index, end: true } });

let raised: unknown[];

function servedBridge(): { bridge: HostBridge; socket: () => ScriptedSocket } {
  installBridge();
  const bridge = (globalThis as { window: { __CORVANITE_BRIDGE__?: HostBridge } }).window.__CORVANITE_BRIDGE__;
  if (!bridge) throw new Error("no bridge installed");
  return {
    bridge,
    socket: () => {
      const socket = ScriptedSocket.made.at(-1);
      if (!socket) throw new Error("no socket opened");
      return socket;
    },
  };
}

beforeEach(() => {
  ScriptedSocket.made = [];
  raised = [];
  vi.stubGlobal("window", {});
  vi.stubGlobal("location", { hash: `#token=${"ab".repeat(32)}`, protocol: "http:", host: "127.0.0.1:9", pathname: "/", search: "" });
  vi.stubGlobal("history", { replaceState: () => {} });
  vi.stubGlobal("sessionStorage", { setItem: () => {}, getItem: () => null });
  vi.stubGlobal("WebSocket", ScriptedSocket);
  vi.stubGlobal("queueMicrotask", (task: () => void) => {
    try {
      task();
    } catch (error) {
      raised.push(error);
    }
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("the served page's transport", () => {
  it("hands every frame of one message on in order, across channels and calls, before the task ends", async () => {
    const { bridge, socket } = servedBridge();
    const seen: string[] = [];
    const first = new EventChannel<string>((m) => seen.push(`a:${m}`), bridge);
    const second = new EventChannel<string>((m) => seen.push(`b:${m}`), bridge);
    const reply = bridge.invoke("run_it", { onEvent: first, onOther: second });
    socket().onopen?.();
    const callId = (JSON.parse(socket().sent[0]) as { id: number }).id;
    socket().onmessage?.({
      data: JSON.stringify([
        ch(first.id, 0, "0"),
        ch(second.id, 0, "0"),
        ch(first.id, 1, "1"),
        chEnd(first.id, 2),
        { t: "ok", id: callId, value: "done" },
        ch(second.id, 1, "1"),
      ]),
    });
    // All of it in the one message's task: nothing waits for a later one.
    expect(seen).toEqual(["a:0", "b:0", "a:1", "b:1"]);
    expect(first.isClosed).toBe(true);
    expect(second.isClosed).toBe(false);
    await expect(reply).resolves.toBe("done");
  });

  interface Case {
    name: string;
    messages: (frames: { ch: number }) => unknown[];
    delivered: string[];
    closed: boolean;
  }
  const cases: Case[] = [
    {
      name: "an end frame ahead of the messages it follows, in one message",
      messages: ({ ch: id }) => [[chEnd(id, 2), ch(id, 1, "1"), ch(id, 0, "0")]],
      delivered: ["0", "1"],
      closed: true,
    },
    {
      name: "frames after the end frame in the same message are dropped",
      messages: ({ ch: id }) => [[ch(id, 0, "0"), chEnd(id, 1), ch(id, 1, "late")]],
      delivered: ["0"],
      closed: true,
    },
    {
      name: "a message of one frame and messages of several, one after the other",
      messages: ({ ch: id }) => [ch(id, 0, "0"), [ch(id, 1, "1"), ch(id, 2, "2")], ch(id, 3, "3"), [chEnd(id, 4)]],
      delivered: ["0", "1", "2", "3"],
      closed: true,
    },
    {
      name: "the channel's order put back across messages",
      messages: ({ ch: id }) => [[ch(id, 2, "2"), ch(id, 1, "1")], [ch(id, 0, "0")]],
      delivered: ["0", "1", "2"],
      closed: false,
    },
    {
      name: "an empty array hands nothing on",
      messages: () => [[]],
      delivered: [],
      closed: false,
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const { bridge, socket } = servedBridge();
      const seen: string[] = [];
      const channel = new EventChannel<string>((m) => seen.push(m), bridge);
      void bridge.invoke("open_it", { onEvent: channel });
      socket().onopen?.();
      for (const message of c.messages({ ch: channel.id })) socket().onmessage?.({ data: JSON.stringify(message) });
      expect(seen).toEqual(c.delivered);
      expect(channel.isClosed).toBe(c.closed);
    });
  }

  it("a frame that cannot be handed on is raised apart and the frames behind it still arrive", async () => {
    const { bridge, socket } = servedBridge();
    const seen: string[] = [];
    const channel = new EventChannel<string>((m) => seen.push(m), bridge);
    const reply = bridge.invoke("run_it", { onEvent: channel });
    socket().onopen?.();
    const callId = (JSON.parse(socket().sent[0]) as { id: number }).id;
    socket().onmessage?.({ data: JSON.stringify([ch(channel.id, 0, "0"), null, ch(channel.id, 1, "1"), { t: "ok", id: callId, value: 7 }]) });
    expect(seen).toEqual(["0", "1"]);
    expect(raised).toHaveLength(1);
    await expect(reply).resolves.toBe(7);
  });

  it("raw bytes keep their place between text messages", async () => {
    const { bridge, socket } = servedBridge();
    const seen: string[] = [];
    const channel = new EventChannel<string>((m) => seen.push(m), bridge);
    const events = bridge.invoke("run_it", { onEvent: channel });
    const bytes = bridge.invoke("some_bytes");
    socket().onopen?.();
    const [eventsId, bytesId] = socket().sent.map((text) => (JSON.parse(text) as { id: number }).id);
    const order: string[] = [];
    void bytes.then(() => order.push(`bytes after ${seen.length}`));
    socket().onmessage?.({ data: JSON.stringify([ch(channel.id, 0, "0"), ch(channel.id, 1, "1")]) });
    socket().onmessage?.({ data: new Uint8Array([bytesId, 0, 0, 0, 9, 8]).buffer });
    await expect(bytes).resolves.toEqual(new Uint8Array([9, 8]));
    socket().onmessage?.({ data: JSON.stringify([ch(channel.id, 2, "2"), { t: "ok", id: eventsId, value: null }]) });
    await expect(events).resolves.toBeNull();
    expect(order).toEqual(["bytes after 2"]);
    expect(seen).toEqual(["0", "1", "2"]);
  });
});
