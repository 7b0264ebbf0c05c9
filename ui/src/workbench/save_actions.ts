// Ctrl+S: the request view saves its tab into a collection, the other views through the
// save they registered; and opening and closing the code-snippet dialog.

import { saveActiveTabToCollection } from "../collections/tab_saving";
import { activeTab } from "./tabs_store";
import { shellState } from "./shell_store";
import { setCodeSnippetState } from "./code_snippet_store";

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
  if (shellState.mainViewMode === "request") void saveActiveTabToCollection();
  else viewSaveHandler?.();
}

export function openCodeSnippet(): void {
  const tab = activeTab();
  if (tab) setCodeSnippetState("codeSnippetTabId", tab.id);
}

export function closeCodeSnippet(): void {
  setCodeSnippetState("codeSnippetTabId", null);
}
