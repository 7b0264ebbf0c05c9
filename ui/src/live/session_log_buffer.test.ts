import { describe, expect, it } from "vitest";
import { SessionLogBuffer, type FrameClock } from "./session_log_buffer";
import { closeCodeName } from "./close_codes";

/** A display-frame clock that fires only when told to. */
function manualClock() {
  const waiting = new Map<number, () => void>();
  let next = 0;
  const clock: FrameClock = {
    request: (cb) => {
      next += 1;
      waiting.set(next, cb);
      return next;
    },
    cancel: (h) => void waiting.delete(h),
    later: () => {},
  };
  const fire = () => {
    const all = [...waiting.values()];
    waiting.clear();
    for (const cb of all) cb();
  };
  return { clock, fire, waiting };
}

const MI = 1024 * 1024;
const limits = { keep: 50_000, budget: 48 * MI, sizeOf: (s: string) => s.length };

describe("session log buffer", () => {
  it("appends what arrives once per display frame", () => {
    const { clock, fire, waiting } = manualClock();
    const log = new SessionLogBuffer(limits, clock);
    log.push(["a"]);
    log.push(["b", "c"]);
    expect(waiting.size).toBe(1);
    expect(log.entries).toEqual([]);
    fire();
    expect(log.entries).toEqual(["a", "b", "c"]);
    expect(log.version()).toBe(1);
  });

  it("keeps the newest 50,000 of 60,000 entries", () => {
    const { clock, fire } = manualClock();
    const log = new SessionLogBuffer(limits, clock);
    log.push(Array.from({ length: 60_000 }, (_, i) => `f${i}`));
    fire();
    expect(log.entries.length).toBe(50_000);
    expect(log.base).toBe(10_000);
    expect(log.epoch).toBe(1);
    expect(log.total).toBe(60_000);
    expect(log.entries[0]).toBe("f10000");
  });

  it("keeps up to 55,000 entries without trimming", () => {
    const { clock, fire } = manualClock();
    const log = new SessionLogBuffer(limits, clock);
    log.push(Array.from({ length: 55_000 }, () => "x"));
    fire();
    expect([log.entries.length, log.base, log.epoch]).toEqual([55_000, 0, 0]);
  });

  it("trims 60 Mi characters to 0.9 of the budget from the front", () => {
    const { clock, fire } = manualClock();
    const log = new SessionLogBuffer(limits, clock);
    const chunk = "y".repeat(MI);
    log.push(Array.from({ length: 60 }, (_, i) => `${i}`.padEnd(MI, "y")));
    fire();
    expect(log.textSize).toBeLessThanOrEqual(0.9 * limits.budget);
    expect(log.textSize).toBe(log.entries.reduce((n, e) => n + e.length, 0));
    expect(log.entries.at(-1)!.startsWith("59")).toBe(true);
    expect(log.base + log.entries.length).toBe(60);
    expect(chunk.length).toBe(MI);
  });

  it("never drops the newest entry, however large", () => {
    const { clock, fire } = manualClock();
    const log = new SessionLogBuffer(limits, clock);
    log.push(["small", "z".repeat(60 * MI)]);
    fire();
    expect(log.entries.length).toBe(1);
    expect(log.base).toBe(1);
  });

  it("clears the entries and moves base to the old total", () => {
    const { clock, fire } = manualClock();
    const log = new SessionLogBuffer(limits, clock);
    log.push(["a", "b"]);
    fire();
    log.push(["c"]);
    log.clear();
    expect([log.entries.length, log.base, log.textSize, log.epoch]).toEqual([0, 3, 0, 1]);
    expect(log.version()).toBe(3);
  });
});

describe("close code names", () => {
  it.each([
    [1000, "Normal Closure"],
    [1001, "Going Away"],
    [1005, "No Status"],
    [1006, "Abnormal Closure"],
    [1009, "Message Too Big"],
    [1013, "Try Again Later"],
    [4321, "Application"],
    [3001, "Registered"],
    [1004, "Unknown"],
    [1015, "Unknown"],
    [null, ""],
  ])("%s is %s", (code, name) => {
    expect(closeCodeName(code)).toBe(name);
  });
});
