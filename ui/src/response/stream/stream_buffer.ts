// What a tab's response stream delivered so far, within fixed limits: events kept oldest
// first, trimmed from the front (counted in `base`), and applied to the screen at most
// once per display frame however many batches arrive.

import { createSignal, type Accessor } from "solid-js";
import type { StreamCloseReason, StreamEvent, StreamMessage, StreamMode, StreamProgress } from "../../gen/commands";
import { browserClock, frontTrim, TRIM_SLACK, TRIM_TEXT_SHARE, type FrameClock } from "../../live/session_log_buffer";

export { browserClock, TRIM_SLACK, type FrameClock };

/** Events kept normally; trimming starts 5,000 above this. */
export const KEEP_EVENTS = 50_000;
/** Event text (data plus hex, in UTF-16 units) above which the front is trimmed. */
export const MAX_TEXT = 48 * 1024 * 1024;
/** A trim brings the text size down to this. */
export const TRIM_TEXT_TO = MAX_TEXT * TRIM_TEXT_SHARE;
/** Modes other than SSE and NDJSON take over the panel only after this long, ms. */
export const LIVE_VIEW_DELAY_MS = 300;

export interface StreamMeta {
  mode: StreamMode;
  status: "live" | "closed";
  statusCode: number;
  contentType: string;
  contentEncoding: string | null;
  httpVersion: string;
  openedAt: number;
  note: string | null;
  progress: StreamProgress;
  closeReason: StreamCloseReason | null;
  closeMessage: string;
}

type Opened = Extract<StreamMessage, { type: "opened" }>;

function textSize(e: StreamEvent): number {
  return e.data.length + e.hex.length;
}

export class ResponseStreamBuffer {
  events: StreamEvent[] = [];
  base = 0;
  epoch = 0;
  readonly eventTypes = new Map<string, number>();
  textSize = 0;
  private pending: StreamEvent[] = [];
  private frame: number | null = null;
  readonly version: Accessor<number>;
  private readonly setVersion: (fn: (n: number) => number) => void;
  readonly meta: Accessor<StreamMeta>;
  private readonly setMeta: (fn: (m: StreamMeta) => StreamMeta) => void;
  readonly liveView: Accessor<boolean>;

  constructor(opened: Opened, private readonly clock: FrameClock = browserClock) {
    const [version, setVersion] = createSignal(0);
    this.version = version;
    this.setVersion = (fn) => setVersion(fn);
    const known = opened.content_length ?? null;
    const [meta, setMeta] = createSignal<StreamMeta>({
      mode: opened.mode,
      status: "live",
      statusCode: opened.status_code,
      contentType: opened.content_type,
      contentEncoding: opened.content_encoding,
      httpVersion: opened.http_version,
      openedAt: opened.at_ms,
      note: opened.note,
      progress: {
        bytes_received: 0, wire_bytes: 0, total_bytes: known, percent: known === null ? null : 0,
        speed_bps: 0, avg_bps: 0, elapsed_ms: 0, events: 0, chunks: 0, events_dropped: 0,
      },
      closeReason: null,
      closeMessage: "",
    });
    this.meta = meta;
    this.setMeta = (fn) => setMeta(fn);
    const immediate = opened.mode === "sse" || opened.mode === "ndjson";
    const [liveView, setLiveView] = createSignal(immediate);
    this.liveView = liveView;
    if (!immediate) clock.later(() => setLiveView(true), LIVE_VIEW_DELAY_MS);
  }

  /** Overall count of events ever kept: trimmed and cleared ones included. */
  get total(): number {
    return this.base + this.events.length;
  }

  handle(message: StreamMessage): void {
    if (message.type === "batch") {
      this.pending.push(...message.events);
      this.setMeta((m) => ({ ...m, progress: message.progress }));
      if (this.frame === null) this.frame = this.clock.request(() => { this.frame = null; this.flush(); });
    } else if (message.type === "closed") {
      this.flush();
      this.setMeta((m) => ({ ...m, status: "closed", progress: message.progress, closeReason: message.reason, closeMessage: message.message }));
    }
  }

  finish(reason: StreamCloseReason, message: string): void {
    if (this.meta().status === "closed") return;
    this.flush();
    this.setMeta((m) => ({ ...m, status: "closed", closeReason: reason, closeMessage: message }));
  }

  flush(): void {
    if (this.frame !== null) {
      this.clock.cancel(this.frame);
      this.frame = null;
    }
    if (this.pending.length === 0) return;
    for (const e of this.pending) {
      this.events.push(e);
      this.textSize += textSize(e);
      this.eventTypes.set(e.event, (this.eventTypes.get(e.event) ?? 0) + 1);
    }
    this.pending = [];
    this.trim();
    this.setVersion((n) => n + 1);
  }

  clear(): void {
    this.flush();
    this.base += this.events.length;
    this.events = [];
    this.eventTypes.clear();
    this.textSize = 0;
    this.epoch += 1;
    this.setVersion((n) => n + 1);
  }

  private trim(): void {
    const { drop, size } = frontTrim(this.events, this.textSize, { keep: KEEP_EVENTS, budget: MAX_TEXT, sizeOf: textSize });
    if (drop === 0) return;
    for (let i = 0; i < drop; i++) {
      const name = this.events[i].event;
      const left = (this.eventTypes.get(name) ?? 0) - 1;
      if (left <= 0) this.eventTypes.delete(name);
      else this.eventTypes.set(name, left);
    }
    this.events = this.events.slice(drop);
    this.textSize = size;
    this.base += drop;
    this.epoch += 1;
  }
}
