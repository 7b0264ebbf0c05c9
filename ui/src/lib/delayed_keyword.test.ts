import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createRoot } from "solid-js";
import { createDelayedKeyword } from "./delayed_keyword";

describe("createDelayedKeyword", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("shows the text at once and takes the trimmed, lower-cased keyword after the pause", () => {
    createRoot((dispose) => {
      const k = createDelayedKeyword(120);
      k.onInput(" Ab");
      k.onInput(" AbC ");
      expect(k.text()).toBe(" AbC ");
      expect(k.keyword()).toBe("");
      vi.advanceTimersByTime(119);
      expect(k.keyword()).toBe("");
      vi.advanceTimersByTime(1);
      expect(k.keyword()).toBe("abc");
      // Disposing drops a pending keyword.
      k.onInput("next");
      dispose();
      vi.advanceTimersByTime(200);
      expect(k.keyword()).toBe("abc");
    });
  });
});
