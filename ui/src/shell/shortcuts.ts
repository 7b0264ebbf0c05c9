// Global shortcuts, matched by key position (event.code) with exactly their modifiers.

export type ShortcutAction =
  | "palette" | "save" | "send" | "new-tab" | "import" | "close-tab" | "toggle-theme" | "toggle-sidebar"
  | `section-${number}`;

export interface KeyPress {
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

const CTRL: Record<string, ShortcutAction> = {
  KeyK: "palette",
  KeyS: "save",
  Enter: "send",
  NumpadEnter: "send",
  KeyT: "new-tab",
  KeyO: "import",
  KeyW: "close-tab",
  KeyB: "toggle-sidebar",
};

/** "Ctrl" is Command on macOS. */
export function matchShortcut(e: KeyPress, mac = false): ShortcutAction | undefined {
  const primary = mac ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
  if (primary && !e.altKey) {
    if (e.shiftKey) return e.code === "KeyT" ? "toggle-theme" : undefined;
    return CTRL[e.code];
  }
  if (e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey) {
    const digit = /^Digit(\d)$/.exec(e.code);
    if (digit) return `section-${Number(digit[1])}`;
  }
  return undefined;
}
