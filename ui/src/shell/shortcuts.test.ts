import { afterEach, describe, expect, it, vi } from "vitest";
import { createKeybindingsHandler } from "tinykeys";
import { shortcutBindings, type ShortcutAction } from "./shortcuts";

interface Press {
  code: string;
  key?: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  shiftKey?: boolean;
  altKey?: boolean;
}

/** Just enough of a KeyboardEvent for tinykeys: key, code and modifier state. */
class FakeKeyboardEvent {
  readonly key: string;
  readonly code: string;
  constructor(private readonly press: Press) {
    this.key = press.key ?? "";
    this.code = press.code;
  }
  getModifierState(name: string): boolean {
    const held: Record<string, boolean | undefined> = {
      Control: this.press.ctrlKey, Meta: this.press.metaKey, Shift: this.press.shiftKey, Alt: this.press.altKey,
    };
    return held[name] === true;
  }
}

function actionOf(press: Press, mac = false): ShortcutAction | undefined {
  const seen: ShortcutAction[] = [];
  const handler = createKeybindingsHandler(shortcutBindings((action) => seen.push(action), mac));
  handler(new FakeKeyboardEvent(press) as unknown as Event);
  expect(seen.length).toBeLessThanOrEqual(1);
  return seen[0];
}

describe("global shortcuts", () => {
  afterEach(() => vi.unstubAllGlobals());
  it("matches exactly the modifiers", () => {
    vi.stubGlobal("KeyboardEvent", FakeKeyboardEvent);
    const cases: [Press, boolean, ShortcutAction | undefined][] = [
      [{ code: "KeyT", ctrlKey: true }, false, "new-tab"],
      [{ code: "KeyT", ctrlKey: true, shiftKey: true }, false, "toggle-theme"],
      [{ code: "KeyT", ctrlKey: true, altKey: true }, false, undefined],
      [{ code: "Enter", key: "Enter", ctrlKey: true }, false, "send"],
      [{ code: "NumpadEnter", key: "Enter", ctrlKey: true }, false, "send"],
      [{ code: "KeyT" }, false, undefined],
      [{ code: "Digit3", altKey: true }, false, "section-3"],
      [{ code: "Digit0", altKey: true }, false, "section-0"],
      [{ code: "Digit3", altKey: true, shiftKey: true }, false, undefined],
      [{ code: "KeyK", ctrlKey: true, metaKey: true }, false, undefined],
      [{ code: "KeyW", metaKey: true }, true, "close-tab"],
      [{ code: "KeyW", ctrlKey: true }, true, undefined],
      [{ code: "KeyW", metaKey: true }, false, undefined],
    ];
    for (const [press, mac, expected] of cases) expect(actionOf(press, mac), JSON.stringify(press)).toBe(expected);
  });
});
