// Calls that may be superseded before their reply arrives: each call takes a number, and
// only the reply of the latest number is kept. Typing-driven calls also wait for a quiet
// moment (a debounce), so that only the last of a burst of changes calls the engine.

export class LatestCall {
  private current = 0;

  /** A new call: every earlier number stops being current. */
  begin(): number {
    this.current += 1;
    return this.current;
  }

  /** Makes every call so far stale without starting a new one. */
  invalidate(): void {
    this.current += 1;
  }

  isCurrent(ticket: number): boolean {
    return ticket === this.current;
  }
}

export interface Debounce {
  /** Runs `fn` after the delay, cancelling a call still waiting. */
  schedule(fn: () => void): void;
  cancel(): void;
}

export function debounce(delayMs: number): Debounce {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const cancel = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  };
  return {
    schedule(fn) {
      cancel();
      timer = setTimeout(() => {
        timer = undefined;
        fn();
      }, delayMs);
    },
    cancel,
  };
}
