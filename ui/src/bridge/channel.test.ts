import { afterEach, describe, expect, it, vi } from "vitest";
import { EventChannel, type ChannelRegistry } from "./channel";
import type { ChannelFrame } from "./host";
import { toReply } from "./invoke";

class FakeRegistry implements ChannelRegistry {
  receivers = new Map<number, (f: ChannelFrame) => void>();
  unregistered: number[] = [];
  private next = 41;
  registerChannel(receive: (f: ChannelFrame) => void): number {
    const id = ++this.next;
    this.receivers.set(id, receive);
    return id;
  }
  unregisterChannel(id: number): void {
    this.unregistered.push(id);
    this.receivers.delete(id);
  }
}

const msg = (index: number, message: unknown = `m${index}`): ChannelFrame => ({ index, message });
const end = (index: number): ChannelFrame => ({ index, end: true });

interface Case {
  name: string;
  frames: ChannelFrame[];
  delivered: unknown[];
  /** Frames after which the channel must be unregistered (index into frames), or null. */
  closedAfter: number | null;
}

const cases: Case[] = [
  { name: "in order", frames: [msg(0), msg(1), msg(2)], delivered: ["m0", "m1", "m2"], closedAfter: null },
  { name: "indices 1, 0, 2", frames: [msg(1), msg(0), msg(2)], delivered: ["m0", "m1", "m2"], closedAfter: null },
  { name: "reversed", frames: [msg(3), msg(2), msg(1), msg(0)], delivered: ["m0", "m1", "m2", "m3"], closedAfter: null },
  { name: "end 3 before message 2", frames: [msg(0), msg(1), end(3), msg(2)], delivered: ["m0", "m1", "m2"], closedAfter: 3 },
  { name: "end 0 on an empty channel", frames: [end(0)], delivered: [], closedAfter: 0 },
  { name: "end in order", frames: [msg(0), end(1)], delivered: ["m0"], closedAfter: 1 },
  { name: "end first, messages out of order", frames: [end(2), msg(1), msg(0)], delivered: ["m0", "m1"], closedAfter: 2 },
  { name: "duplicate index ignored", frames: [msg(0), msg(0, "again"), msg(1)], delivered: ["m0", "m1"], closedAfter: null },
  { name: "frames after the end are dropped", frames: [end(0), msg(0)], delivered: [], closedAfter: 0 },
  { name: "null and falsy messages kept", frames: [msg(1, 0), msg(0, null)], delivered: [null, 0], closedAfter: null },
];

describe("EventChannel ordering", () => {
  for (const c of cases) {
    it(c.name, () => {
      const registry = new FakeRegistry();
      const seen: unknown[] = [];
      const channel = new EventChannel<unknown>((m) => seen.push(m), registry);
      c.frames.forEach((frame, i) => {
        channel.receive(frame);
        const shouldBeClosed = c.closedAfter !== null && i >= c.closedAfter;
        expect(channel.isClosed, `closed after frame ${i}`).toBe(shouldBeClosed);
      });
      expect(seen).toEqual(c.delivered);
      expect(registry.unregistered).toEqual(c.closedAfter === null ? [] : [channel.id]);
    });
  }
});

describe("EventChannel handler guard", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("a handler that throws on message 1 still receives message 2", () => {
    const raised: unknown[] = [];
    vi.stubGlobal("queueMicrotask", (task: () => void) => {
      try {
        task();
      } catch (e) {
        raised.push(e);
      }
    });
    const seen: number[] = [];
    const channel = new EventChannel<number>((m) => {
      seen.push(m);
      if (m === 1) throw new Error("boom");
    }, new FakeRegistry());
    channel.receive(msg(2, 2));
    channel.receive(msg(0, 0));
    channel.receive(msg(1, 1));
    expect(seen).toEqual([0, 1, 2]);
    expect(raised).toHaveLength(1);
    expect((raised[0] as Error).message).toBe("boom");
  });

  it("the handler can be replaced", () => {
    const first: unknown[] = [];
    const second: unknown[] = [];
    const channel = new EventChannel<unknown>((m) => first.push(m), new FakeRegistry());
    channel.receive(msg(0));
    channel.onmessage = (m) => second.push(m);
    channel.receive(msg(1));
    expect([first, second]).toEqual([["m0"], ["m1"]]);
  });
});

describe("channel references in arguments", () => {
  it("a channel inside a nested argument object is sent as its reference", () => {
    const channel = new EventChannel(() => {}, new FakeRegistry());
    const text = JSON.stringify({ tab: { id: "t1" }, deep: { list: [channel] }, onEvent: channel });
    expect(JSON.parse(text)).toEqual({
      tab: { id: "t1" },
      deep: { list: [`__CHANNEL__:${channel.id}`] },
      onEvent: `__CHANNEL__:${channel.id}`,
    });
  });
});

describe("toReply", () => {
  it("a plain error object becomes status error without an exception", async () => {
    const reply = await toReply(Promise.reject({ kind: "NotFound", message: "gone" }));
    expect(reply).toEqual({ status: "error", error: { kind: "NotFound", message: "gone" } });
  });
  it("a rejection text (unknown command) becomes status error", async () => {
    const reply = await toReply(Promise.reject("Command nope not found"));
    expect(reply.status).toBe("error");
  });
  it("a bridge failure (an Error) is rethrown", async () => {
    await expect(toReply(Promise.reject(new Error("socket closed")))).rejects.toThrow("socket closed");
  });
  it("a result becomes status ok with its data", async () => {
    expect(await toReply(Promise.resolve(null))).toEqual({ status: "ok", data: null });
  });
});
