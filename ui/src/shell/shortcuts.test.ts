import { describe, expect, it } from "vitest";
import { matchShortcut, type KeyPress } from "./shortcuts";

const key = (code: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  code, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...mods,
});

describe("global shortcuts", () => {
  it("matches exactly the modifiers", () => {
    expect(matchShortcut(key("KeyT", { ctrlKey: true }))).toBe("new-tab");
    expect(matchShortcut(key("KeyT", { ctrlKey: true, shiftKey: true }))).toBe("toggle-theme");
    expect(matchShortcut(key("KeyT", { ctrlKey: true, altKey: true }))).toBeUndefined();
    expect(matchShortcut(key("Enter", { ctrlKey: true }))).toBe("send");
    expect(matchShortcut(key("KeyT"))).toBeUndefined();
    expect(matchShortcut(key("Digit3", { altKey: true }))).toBe("section-3");
    expect(matchShortcut(key("Digit3", { altKey: true, shiftKey: true }))).toBeUndefined();
    expect(matchShortcut(key("KeyW", { metaKey: true }), true)).toBe("close-tab");
    expect(matchShortcut(key("KeyW", { ctrlKey: true }), true)).toBeUndefined();
  });
});
