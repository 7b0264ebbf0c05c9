// Ctrl+Enter (Command+Enter on macOS) is the window's Send shortcut. The editors' own
// keymap binds it to "insert a blank line", which a one-line field turns into a blank:
// each press would edit the text it is about to send.

import type { KeyBinding } from "@codemirror/view";

/** Claims the key without touching the document. The editor then suppresses the key's
 *  default action, and the event still bubbles to the window, where the shortcut sends. */
export const SEND_SHORTCUT_KEEPS_TEXT: KeyBinding = { key: "Mod-Enter", run: () => true };
