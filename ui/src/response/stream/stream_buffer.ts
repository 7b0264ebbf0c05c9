// What a tab's response stream delivered so far, within fixed limits: events kept oldest
// first, trimmed from the front (counted in `base`), and applied to the screen at most
// once per display frame however many batches arrive.

import { createSignal, type Accessor } from "solid-js";
import type { StreamCloseReason, StreamEvent, StreamMessage, StreamMode, StreamProgress } from "../../gen/commands";
import { browserClock, SessionLogBuffer, TRIM_SLACK, TRIM_TEXT_SHARE, type FrameClock } from "../../live/session_log_buffer";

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
  /** How many kept events carry each event name. */
  readonly eventTypes = new Map<string, number>();
  /** The kept events, oldest first, trimmed from the front. */
  readonly log: SessionLogBuffer<StreamEvent>;
  readonly meta: Accessor<StreamMeta>;
  private readonly setMeta: (fn: (m: StreamMeta) => StreamMeta) => void;
  readonly liveView: Accessor<boolean>;

  constructor(opened: Opened, clock: FrameClock = browserClock) {
    const tally = (name: string, by: number) => {
      const n = (this.eventTypes.get(name) ?? 0) + by;
      if (n > 0) this.eventTypes.set(name, n);
      else this.eventTypes.delete(name);
    };
    this.log = new SessionLogBuffer<StreamEvent>(
      { keep: KEEP_EVENTS, budget: MAX_TEXT, sizeOf: textSize, tally: { kept: (e) => tally(e.event, 1), left: (e) => tally(e.event, -1) } },
      clock,
    );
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

  handle(message: StreamMessage): void {
    if (message.type === "batch") {
      this.log.push(message.events);
      this.setMeta((m) => ({ ...m, progress: message.progress }));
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
    this.log.flush();
  }

  clear(): void {
    this.log.clear();
  }
}
