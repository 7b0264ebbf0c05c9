// Saving a tab and the code snippet. This engine has no command for either, so both say
// that they are not available.

import { activeTab } from "./tabs_store";
import { shellState } from "./shell_store";
import { showUnavailable } from "./unavailable";

export function saveActiveTabToCollection(): void {
  if (!activeTab()) return;
  showUnavailable("Saving to a collection");
}

/** Ctrl+S: saves the request in the request view; other views save through their own handler. */
export function saveFromShortcut(): void {
  if (shellState.mainViewMode === "request") saveActiveTabToCollection();
}

export function openCodeSnippet(): void {
  if (!activeTab()) return;
  showUnavailable("The code snippet");
}
