// The ordered log of one live session: entries that stream in are appended at most once
// per display frame, and the front is trimmed (counted in `base`) so that the log keeps the
// newest entries within an entry count and a text budget.

import { createSignal, type Accessor } from "solid-js";

/** Display-frame scheduling, replaceable in tests. */
export interface FrameClock {
  request(callback: () => void): number;
  cancel(handle: number): void;
  later(callback: () => void, ms: number): void;
}

export const browserClock: FrameClock = {
  request: (cb) => requestAnimationFrame(cb),
  cancel: (h) => cancelAnimationFrame(h),
  later: (cb, ms) => void setTimeout(cb, ms),
};

/** Entries kept above the limit before a trim brings the log back to it. */
export const TRIM_SLACK = 5_000;
/** A trim forced by the text budget brings the text size down to this share of it. */
export const TRIM_TEXT_SHARE = 0.9;

export interface LogLimits<T> {
  /** Entries kept. */
  keep: number;
  /** Sum of the entries' sizes (string lengths) above which the front is trimmed. */
  budget: number;
  sizeOf: (entry: T) => number;
  /** Told of every entry kept and of every entry that leaves (a trim or a clear). */
  tally?: { kept: (entry: T) => void; left: (entry: T) => void };
}

/** How many entries leave the front of `entries` (and the text size left) so that at most
 *  `keep` remain and, when the text size is above `budget`, at most 0.9 x budget remains;
 *  the newest entry always stays. Nothing goes until the count exceeds keep + 5,000 or
 *  the text size exceeds the budget. */
export function frontTrim<T>(
  entries: readonly T[],
  textSize: number,
  limits: LogLimits<T>,
): { drop: number; size: number } {
  const count = entries.length;
  if (count <= limits.keep + TRIM_SLACK && textSize <= limits.budget) return { drop: 0, size: textSize };
  let drop = Math.max(0, count - limits.keep);
  let size = textSize;
  for (let i = 0; i < drop; i++) size -= limits.sizeOf(entries[i]);
  while (size > limits.budget * TRIM_TEXT_SHARE && drop < count - 1) {
    size -= limits.sizeOf(entries[drop]);
    drop += 1;
  }
  return { drop, size };
}

export class SessionLogBuffer<T> {
  entries: T[] = [];
  /** Entries removed from the front (trimmed or cleared) since the session began. */
  base = 0;
  /** Grows whenever entries leave the front; views restart their filtering on it. */
  epoch = 0;
  textSize = 0;
  private pending: T[] = [];
  private frame: number | null = null;
  readonly version: Accessor<number>;
  private readonly bump: () => void;

  constructor(
    private readonly limits: LogLimits<T>,
    private readonly clock: FrameClock = browserClock,
  ) {
    const [version, setVersion] = createSignal(0);
    this.version = version;
    this.bump = () => setVersion((n) => n + 1);
  }

  /** Absolute index one past the newest entry. */
  get total(): number {
    return this.base + this.entries.length;
  }

  /** Queues entries; they are appended on the next display frame. */
  push(items: readonly T[]): void {
    if (items.length === 0) return;
    for (const item of items) this.pending.push(item);
    if (this.frame === null) {
      this.frame = this.clock.request(() => {
        this.frame = null;
        this.flush();
      });
    }
  }

  /** Appends everything queued now. */
  flush(): void {
    if (this.frame !== null) {
      this.clock.cancel(this.frame);
      this.frame = null;
    }
    if (this.pending.length === 0) return;
    for (const item of this.pending) {
      this.entries.push(item);
      this.textSize += this.limits.sizeOf(item);
      this.limits.tally?.kept(item);
    }
    this.pending = [];
    const { drop, size } = frontTrim(this.entries, this.textSize, this.limits);
    if (drop > 0) {
      for (let i = 0; i < drop && this.limits.tally; i++) this.limits.tally.left(this.entries[i]);
      this.entries = this.entries.slice(drop);
      this.textSize = size;
      this.base += drop;
      this.epoch += 1;
    }
    this.bump();
  }

  /** Empties the log; `base` moves on by what was kept. */
  clear(): void {
    this.flush();
    if (this.limits.tally) for (const entry of this.entries) this.limits.tally.left(entry);
    this.base += this.entries.length;
    this.entries = [];
    this.textSize = 0;
    this.epoch += 1;
    this.bump();
  }
}
