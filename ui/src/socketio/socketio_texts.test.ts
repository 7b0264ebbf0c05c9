import { describe, expect, it } from "vitest";
import { liveEntry } from "../live/live_entry_fixture";
import { addListeners, clampAckTimeout, EventCounter, eventCounts, socketIoReuse } from "./socketio_texts";

describe("Socket.IO acknowledgement timeout", () => {
  it.each([
    ["50", 100],
    ["", 10000],
    ["0", 10000],
    ["abc", 10000],
    ["2500", 2500],
  ])("typing %j stores %d", (typed, stored) => {
    expect(clampAckTimeout(typed)).toBe(stored);
  });
});

describe("Socket.IO listeners", () => {
  it.each([
    [[], "a, b, a", ["a", "b"]],
    [["a"], " a ,, c ", ["a", "c"]],
    [["a"], "", ["a"]],
    [[], "chat message", ["chat message"]],
  ])("%j with %j gives %j", (list, typed, next) => {
    expect(addListeners(list, typed)).toEqual(next);
  });

  it("counts received events by name in the order they first appear", () => {
    const entries = [
      liveEntry({ kind: "event", name: "news" }),
      liveEntry({ kind: "event", name: "alert" }),
      liveEntry({ kind: "event", name: "news", direction: "sent" }),
      liveEntry({ kind: "ack", name: "news" }),
      liveEntry({ kind: "event", name: "news" }),
    ];
    expect([...eventCounts(entries)]).toEqual([["news", 2], ["alert", 1]]);
  });

  it("a counter adds only new entries and counts anew after a trim or a clear", () => {
    const news = liveEntry({ kind: "event", name: "news" });
    const alert = liveEntry({ kind: "event", name: "alert" });
    const log = { entries: [news, alert], base: 0, epoch: 0 };
    const counter = new EventCounter();
    expect([...counter.update(1, log)]).toEqual([["news", 1], ["alert", 1]]);
    log.entries = [news, alert, news];
    expect([...counter.update(1, log)]).toEqual([["news", 2], ["alert", 1]]);
    Object.assign(log, { entries: [alert, news], base: 1, epoch: 1 });
    expect([...counter.update(1, log)]).toEqual([["alert", 1], ["news", 1]]);
    expect([...counter.update(2, log)]).toEqual([["alert", 1], ["news", 1]]);
    Object.assign(log, { entries: [], base: 3, epoch: 2 });
    expect([...counter.update(2, log)]).toEqual([]);
  });
});

describe("Socket.IO reuse", () => {
  it.each([
    [liveEntry({ kind: "event", name: "e", data: "hi" }), { event: "e", payload: '"hi"' }],
    [liveEntry({ kind: "event", name: "e", data: 'say "x"' }), { event: "e", payload: '"say \\"x\\""' }],
    [liveEntry({ kind: "event", name: "e", data: '{"id":12345678901234567890}', is_json: true }), { event: "e", payload: '{\n  "id": 12345678901234567890\n}' }],
    [liveEntry({ kind: "ack", name: "e" }), null],
  ])("%j is reused as %j", (entry, reused) => {
    expect(socketIoReuse(entry)).toEqual(reused);
  });
});
