import { beforeEach, describe, expect, it } from "vitest";
import { setToastState, toastState } from "../workbench/toast_store";
import { copiedPreview, copyWithToast } from "./copy_with_toast";
import { delayFromInput, delayOnCustom } from "./delay_choice";

describe("the network delay picker's values", () => {
  it("choosing Custom moves a preset value to 1000 and keeps any other", () => {
    const cases: [number, number][] = [
      [0, 1000],
      [100, 1000],
      [300, 1000],
      [750, 750],
      [1000, 1000],
    ];
    for (const [current, after] of cases) expect(delayOnCustom(current), String(current)).toBe(after);
  });
  it("a typed value is rounded and held to 0..60000; a text that is no number is 0", () => {
    const cases: [string, number][] = [
      ["250", 250],
      ["70000", 60000],
      ["60000", 60000],
      ["-5", 0],
      ["12.6", 13],
      ["abc", 0],
      ["", 0],
      ["Infinity", 0],
    ];
    for (const [typed, stored] of cases) expect(delayFromInput(typed), typed).toBe(stored);
  });
});

describe("copying with a toast", () => {
  beforeEach(() => setToastState("toasts", []));

  it("shows texts up to 120 characters whole and cuts longer ones to 117 and an ellipsis", () => {
    const cases: [number, number][] = [
      [0, 0],
      [120, 120],
      [121, 118],
      [500, 118],
    ];
    for (const [length, shown] of cases) {
      const preview = copiedPreview("x".repeat(length));
      expect(preview.length, String(length)).toBe(shown);
      expect(preview.endsWith("…"), String(length)).toBe(length > 120);
    }
  });
  it("names the copied thing, or says the clipboard is not available", async () => {
    await copyWithToast("http://127.0.0.1:45126", "mock server URL", async () => {});
    await copyWithToast("text", "mock server URL", async () => Promise.reject(new Error("denied")));
    expect(toastState.toasts.map((t) => [t.kind, t.title, t.message])).toEqual([
      ["info", "Copied mock server URL", "http://127.0.0.1:45126"],
      ["error", "Copy failed", "The clipboard is not available."],
    ]);
  });
});
