import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CommandReply, PastedRequest } from "../gen/commands";
import { canImportPaste, DETECT_DELAY_MS, DETECT_LIMIT, PasteDetector, type Detection } from "./paste_detection";

const pasted = { source: "curl", source_label: "cURL", summary: "GET http://h.test", warnings: [], variables: [] } as unknown as PastedRequest;

function setup(answer: (text: string) => Promise<CommandReply<PastedRequest | null>>, desktop = true) {
  const states: Detection[] = [];
  const calls: string[] = [];
  const detector = new PasteDetector(
    (text) => {
      calls.push(text);
      return answer(text);
    },
    () => desktop,
    (s) => states.push(s),
  );
  return { states, calls, detector, last: () => states[states.length - 1] };
}

describe("paste detection", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("asks the engine once typing pauses, and only for the last text", async () => {
    const t = setup(async () => ({ status: "ok", data: pasted }));
    t.detector.changed("curl h");
    await vi.advanceTimersByTimeAsync(DETECT_DELAY_MS - 1);
    t.detector.changed("curl h.test");
    expect(t.last()).toEqual({ kind: "loading" });
    await vi.advanceTimersByTimeAsync(DETECT_DELAY_MS);
    expect(t.calls).toEqual(["curl h.test"]);
    expect(t.last()).toEqual({ kind: "ok", pasted });
  });

  it("drops a reply that a newer text superseded", async () => {
    let release!: () => void;
    const t = setup((text) =>
      text === "slow" ? new Promise((r) => (release = () => r({ status: "ok", data: pasted }))) : Promise.resolve({ status: "ok", data: null }),
    );
    t.detector.changed("slow");
    await vi.advanceTimersByTimeAsync(DETECT_DELAY_MS);
    t.detector.changed("hello world");
    await vi.advanceTimersByTimeAsync(DETECT_DELAY_MS);
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.last()).toEqual({ kind: "unknown" });
  });

  it("gives states without calling for blank, browser and over-long texts", async () => {
    const t = setup(async () => ({ status: "ok", data: pasted }));
    t.detector.changed("   ");
    expect(t.last()).toEqual({ kind: "empty" });
    t.detector.changed("x".repeat(DETECT_LIMIT + 1));
    expect(t.last()).toEqual({ kind: "empty" });
    await vi.advanceTimersByTimeAsync(DETECT_DELAY_MS * 2);
    expect(t.calls).toEqual([]);
    const browser = setup(async () => ({ status: "ok", data: pasted }), false);
    browser.detector.changed("curl h.test");
    expect(browser.last()).toEqual({ kind: "browser" });
  });

  it("detects at once when asked, and shows the engine's error", async () => {
    const t = setup(async () => ({ status: "error", error: { kind: "InvalidConfig", message: "Unclosed quote" } }));
    const text = "x".repeat(300_000);
    t.detector.changed(text);
    expect(await t.detector.now(text)).toEqual({ kind: "error", message: "Unclosed quote" });
    expect(t.calls.length).toBe(1);
  });

  it("allows Import unless the engine said no", () => {
    const cases: [string, boolean, Detection, boolean][] = [
      ["curl h", true, { kind: "ok", pasted }, true],
      ["curl h", true, { kind: "loading" }, true],
      ["curl h", true, { kind: "empty" }, true],
      ["  ", true, { kind: "empty" }, false],
      ["curl h", false, { kind: "browser" }, false],
      ["hello", true, { kind: "unknown" }, false],
      ["curl 'h", true, { kind: "error", message: "m" }, false],
    ];
    for (const [text, desktop, state, allowed] of cases) expect(canImportPaste(text, desktop, state), `${text} ${state.kind}`).toBe(allowed);
  });
});
