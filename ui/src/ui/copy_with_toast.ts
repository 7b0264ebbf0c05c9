// Copies a text to the clipboard and says so with a toast; the toast's message is the
// text itself, cut when it is long.

import { copyThroughPage } from "../bridge/plugins";
import { showToast } from "../workbench/toasts";

const SHOWN_LIMIT = 120;
const SHOWN_CUT = 117;

/** The text as the toast shows it: past 120 characters, its first 117 and "…". */
export function copiedPreview(text: string): string {
  return text.length > SHOWN_LIMIT ? `${text.slice(0, SHOWN_CUT)}…` : text;
}

export async function copyWithToast(text: string, label: string, copy: (text: string) => Promise<void> = copyThroughPage): Promise<void> {
  try {
    await copy(text);
  } catch {
    showToast({ kind: "error", title: "Copy failed", message: "The clipboard is not available." });
    return;
  }
  showToast({ kind: "info", title: `Copied ${label}`, message: copiedPreview(text) });
}
