// Saving: a tab (this engine has no command for it, so it says it is not available), the
// save of the other views behind Ctrl+S, and the code snippet (not available either).

import { activeTab } from "./tabs_store";
import { shellState } from "./shell_store";
import { showUnavailable } from "./unavailable";

export function saveActiveTabToCollection(): void {
  if (!activeTab()) return;
  showUnavailable("Saving to a collection");
}

/** The save of the view shown in place of the request view (one at a time). */
let viewSaveHandler: (() => void) | null = null;

/** Registers the shown view's save; the returned function removes it only while it is
 *  still the registered one. */
export function registerViewSaveHandler(handler: () => void): () => void {
  viewSaveHandler = handler;
  return () => {
    if (viewSaveHandler === handler) viewSaveHandler = null;
  };
}

/** Ctrl+S: saves the request in the request view; other views save through the handler
 *  they registered, and nothing happens without one. */
export function saveFromShortcut(): void {
  if (shellState.mainViewMode === "request") saveActiveTabToCollection();
  else viewSaveHandler?.();
}

export function openCodeSnippet(): void {
  if (!activeTab()) return;
  showUnavailable("The code snippet");
}
