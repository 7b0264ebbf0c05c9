import { describe, expect, it } from "vitest";
import { createRoot } from "solid-js";
import type { StreamEvent, StreamMessage, StreamProgress } from "../../gen/commands";
import { LogFilterIndex } from "../../live/log_filter_index";
import { KEEP_EVENTS, MAX_TEXT, ResponseStreamBuffer, TRIM_SLACK, TRIM_TEXT_TO, type FrameClock } from "./stream_buffer";
import { passes, streamLogFilter, type StreamFilter } from "./stream_filter";
import { clockTime, dataPreview, elapsedTime, prettyPayload, remainingSecs, shortDuration } from "./stream_format";
import { dropStream, finishStreamLater, moveStream, routeStreamMessage, setStreamClock, streamOf } from "./stream_registry";

/** A clock whose frames and timers run only when told. */
function manualClock() {
  const frames = new Map<number, () => void>();
  const timers: { at: number; fn: () => void }[] = [];
  let next = 1;
  let now = 0;
  const clock: FrameClock = {
    request: (cb) => (frames.set(next, cb), next++),
    cancel: (h) => void frames.delete(h),
    later: (fn, ms) => void timers.push({ at: now + ms, fn }),
  };
  return {
    clock,
    frames,
    runFrame() {
      const all = [...frames.values()];
      frames.clear();
      all.forEach((f) => f());
    },
    advance(ms: number) {
      now += ms;
      for (const t of timers.splice(0)) (t.at <= now ? t.fn() : timers.push(t));
    },
  };
}

const progress = (events = 0): StreamProgress => ({
  bytes_received: 0, wire_bytes: 0, total_bytes: null, percent: null, speed_bps: 0, avg_bps: 0, elapsed_ms: 0, events, chunks: 0, events_dropped: 0,
});
const opened = (mode: "sse" | "chunked" = "sse", length: number | null = null): StreamMessage => ({
  type: "opened", mode, status_code: 200, content_type: "text/event-stream", content_length: length, content_encoding: null, http_version: "HTTP/1.1", at_ms: 0, note: null,
});
let seq = 0;
const event = (over: Partial<StreamEvent> = {}): StreamEvent => ({
  seq: seq++, kind: "sse", at_ms: 0, elapsed_ms: 0, delta_ms: 0, bytes: 1, event: "message", id: null, retry_ms: null,
  data: "x", data_truncated: false, hex: "", is_binary: false, is_json: false, ...over,
});
const batchOf = (events: StreamEvent[]): StreamMessage => ({ type: "batch", events, progress: progress(events.length) });

function buffer(mode: "sse" | "chunked" = "sse") {
  const m = manualClock();
  const b = createRoot(() => new ResponseStreamBuffer(opened(mode) as never, m.clock));
  return { b, m };
}

describe("stream buffer", () => {
  it("applies batches once per frame and flushes before closing", () => {
    const { b, m } = buffer();
    b.handle(batchOf([event(), event()]));
    b.handle(batchOf([event()]));
    expect(m.frames.size).toBe(1);
    expect(b.log.entries.length).toBe(0);
    m.runFrame();
    expect([b.log.entries.length, b.log.version()]).toEqual([3, 1]);
    b.handle(batchOf([event({ event: "tick" })]));
    b.handle({ type: "closed", reason: "completed", message: "done", progress: progress(4) });
    expect(m.frames.size).toBe(0);
    expect(b.log.entries.length).toBe(4);
    expect(b.meta()).toMatchObject({ status: "closed", closeReason: "completed", closeMessage: "done" });
    expect([...b.eventTypes]).toEqual([["message", 3], ["tick", 1]]);
  });

  it.each([
    [KEEP_EVENTS + TRIM_SLACK, KEEP_EVENTS + TRIM_SLACK, 0],
    [KEEP_EVENTS + TRIM_SLACK + 1, KEEP_EVENTS, TRIM_SLACK + 1],
  ])("%i events keep %i", (count, kept, base) => {
    const { b } = buffer();
    const names = ["a", "b"];
    b.handle(batchOf(Array.from({ length: count }, (_, i) => event({ event: names[i % 2], data: "" }))));
    b.flush();
    expect([b.log.entries.length, b.log.base, b.log.total]).toEqual([kept, base, count]);
    expect(b.log.epoch).toBe(base ? 1 : 0);
    expect((b.eventTypes.get("a") ?? 0) + (b.eventTypes.get("b") ?? 0)).toBe(kept);
  });

  it("trims text above 48 MiB to 90 % of it, keeping at least the newest event", () => {
    const { b } = buffer();
    const big = "y".repeat(8 * 1024 * 1024);
    b.handle(batchOf(Array.from({ length: 7 }, () => event({ data: big }))));
    b.flush();
    expect(b.log.textSize).toBeLessThanOrEqual(TRIM_TEXT_TO);
    expect(b.log.entries.length).toBe(5);
    expect(b.log.base).toBe(2);
    // Exactly 48 MiB is not above the limit.
    const { b: exact } = buffer();
    exact.handle(batchOf([event({ data: "z".repeat(MAX_TEXT / 2) }), event({ data: "", hex: "z".repeat(MAX_TEXT / 2) })]));
    exact.flush();
    expect([exact.log.entries.length, exact.log.textSize]).toEqual([2, MAX_TEXT]);
    // One event larger than everything is still kept.
    const { b: huge } = buffer();
    huge.handle(batchOf([event({ data: "s" }), event({ data: "h".repeat(MAX_TEXT + 1) })]));
    huge.flush();
    expect(huge.log.entries.length).toBe(1);
    expect(huge.log.entries[0].data.length).toBe(MAX_TEXT + 1);
  });

  it("clear empties the view and moves base; later events still arrive", () => {
    const { b } = buffer();
    b.handle(batchOf([event(), event()]));
    b.clear();
    expect([b.log.entries.length, b.log.base, b.log.textSize, b.eventTypes.size, b.log.epoch]).toEqual([0, 2, 0, 0, 1]);
    b.handle(batchOf([event({ data: "after" })]));
    b.flush();
    expect([b.log.entries.length, b.log.total]).toEqual([1, 3]);
  });

  it("turns the live view on at once for SSE and after 300 ms for chunked", () => {
    expect(buffer("sse").b.liveView()).toBe(true);
    const { b, m } = buffer("chunked");
    expect(b.liveView()).toBe(false);
    m.advance(299);
    expect(b.liveView()).toBe(false);
    m.advance(1);
    expect(b.liveView()).toBe(true);
  });
});

describe("filter index", () => {
  it("grows incrementally and is rebuilt after a clear or trim", () => {
    const { b } = buffer();
    const index = new LogFilterIndex<StreamEvent>();
    const update = (f: StreamFilter) => index.update(b, b.log, streamLogFilter(f)!);
    b.handle(batchOf([event({ event: "ping" }), event({ event: "msg", id: "ORDER-7" }), event({ event: "ping", data: "order shipped" })]));
    b.flush();
    const f = { type: "", keyword: "order" };
    expect(update(f)).toEqual([1, 2]);
    b.handle(batchOf([event({ data: "nothing" }), event({ data: "Order again" })]));
    b.flush();
    expect(update(f)).toEqual([1, 2, 4]);
    expect(update({ type: "ping", keyword: "" })).toEqual([0, 2]);
    b.clear();
    expect(update({ type: "ping", keyword: "" })).toEqual([]);
    b.handle(batchOf([event({ event: "ping" })]));
    b.flush();
    expect(update({ type: "ping", keyword: "" })).toEqual([5]);
    expect(streamLogFilter({ type: "", keyword: "" })).toBeNull();
  });

  it("matches a keyword in the id alone", () => {
    expect(passes(event({ id: "abc-42", data: "", event: "x" }), { type: "", keyword: "c-4" })).toBe(true);
    expect(passes(event({ id: null, data: "", event: "x" }), { type: "", keyword: "c-4" })).toBe(false);
  });
});

describe("stream registry", () => {
  it("routes, moves, finishes later and drops", () => {
    const m = manualClock();
    setStreamClock(m.clock);
    createRoot(() => {
      routeStreamMessage("tab-1", batchOf([event()]));
      expect(streamOf("tab-1")).toBeUndefined();
      routeStreamMessage("tab-1", opened("chunked"));
      const b = streamOf("tab-1")!;
      moveStream("tab-1", "saved-1");
      expect([streamOf("tab-1"), streamOf("saved-1")]).toEqual([undefined, b]);
      // The send still running under the old id feeds the moved stream.
      routeStreamMessage("tab-1", batchOf([event()]));
      b.flush();
      expect(b.log.entries.length).toBe(1);
      finishStreamLater("tab-1", "error", "connection reset");
      m.advance(749);
      expect(b.meta().status).toBe("live");
      m.advance(1);
      expect(b.meta()).toMatchObject({ status: "closed", closeReason: "error", closeMessage: "connection reset" });
      dropStream("saved-1");
      expect(streamOf("saved-1")).toBeUndefined();
    });
  });
});

describe("stream formats", () => {
  it.each([
    [0.5, "0.50 ms"],
    [12.34, "12.3 ms"],
    [1500, "1.50 s"],
  ])("short duration %f", (ms, text) => expect(shortDuration(ms)).toBe(text));

  it.each([
    [42_000, "42.0s"],
    [65_000, "1m 05s"],
    [600_000, "10m 00s"],
  ])("elapsed %i", (ms, text) => expect(elapsedTime(ms)).toBe(text));

  it("formats clock times, previews, payloads and the estimate", () => {
    const t = new Date(2026, 0, 2, 9, 5, 7, 42).getTime();
    expect(clockTime(t)).toBe("09:05:07.042");
    expect(dataPreview("a \n\t b")).toBe("a b");
    expect(dataPreview("x".repeat(401))).toBe(`${"x".repeat(400)}…`);
    expect(prettyPayload('{"a":1}', true)).toBe('{\n  "a": 1\n}');
    expect(prettyPayload("{oops", true)).toBe("{oops");
    expect(prettyPayload('{"id":12345678901234567890}', true)).toBe('{\n  "id": 12345678901234567890\n}');
    expect(remainingSecs(true, 1000, 400, 200)).toBe(3);
    expect(remainingSecs(false, 1000, 400, 200)).toBeNull();
    expect(remainingSecs(true, null, 400, 200)).toBeNull();
    expect(remainingSecs(true, 1000, 400, 0)).toBeNull();
  });
});
