// Global shortcuts as tinykeys bindings: matched by key position (KeyboardEvent.code),
// or by key name for Enter, with exactly their modifiers. "Ctrl" is Command on macOS.

import type { KeyBindingMap } from "tinykeys";

export type ShortcutAction =
  | "palette" | "save" | "send" | "new-tab" | "import" | "close-tab" | "toggle-theme" | "toggle-sidebar"
  | `section-${number}`;

/** The bindings with "$mod" for the primary modifier. */
const BINDINGS: [string, ShortcutAction][] = [
  ["$mod+KeyK", "palette"],
  ["$mod+KeyS", "save"],
  // By its key "Enter", this one also matches the numeric keypad's Enter.
  ["$mod+Enter", "send"],
  ["$mod+KeyT", "new-tab"],
  ["$mod+KeyO", "import"],
  ["$mod+KeyW", "close-tab"],
  ["$mod+KeyB", "toggle-sidebar"],
  ["$mod+Shift+KeyT", "toggle-theme"],
  ...Array.from({ length: 10 }, (_, digit): [string, ShortcutAction] => [`Alt+Digit${digit}`, `section-${digit}`]),
];

export function isMacPlatform(): boolean {
  return typeof navigator !== "undefined" && /Mac|iPod|iPhone|iPad/.test(navigator.platform);
}

/** The binding map for tinykeys: each shortcut calls `run` with its action and event. */
export function shortcutBindings(run: (action: ShortcutAction, event: KeyboardEvent) => void, mac = isMacPlatform()): KeyBindingMap {
  const primary = mac ? "Meta" : "Control";
  const map: KeyBindingMap = {};
  for (const [binding, action] of BINDINGS) map[binding.replace("$mod", primary)] = (event) => run(action, event);
  return map;
}
