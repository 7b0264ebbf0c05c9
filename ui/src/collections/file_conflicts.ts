// A tab whose file changed on disk since the tab was opened from it (another program, a
// git pull), while the tab holds edits: its save is refused, so that nothing on disk is
// lost. What a code editor offers then: the file's version beside the tab's edits, saving
// the tab over the file (saying what that replaces), or keeping the edits as a new
// request. Nothing is written without one of those choices, and the edits stay in the tab
// whichever is chosen until a save took them.

import type { SavedRequestItem } from "../gen/commands";
import { confirmAction } from "../bridge/plugins";
import type { RequestTabState } from "../workbench/tab_types";
import { tabsState } from "../workbench/tabs_store";
import { collectionState, setCollectionState } from "./collection_store";
import { savedRequestShownBy } from "./lookups";
import { rekeyTab } from "./saved_tabs";
import { openSaveDialog, saveTabToCollection } from "./tab_saving";

/** The file's version of the request a tab with edits shows, when the file no longer
 *  holds what the tab was opened from; else undefined. */
export function changedFileOf(tab: RequestTabState | undefined): SavedRequestItem | undefined {
  if (!tab?.dirty || !tab.opened_revision) return undefined;
  const item = savedRequestShownBy(collectionState.collections, tab);
  return item?.file_revision && item.file_revision !== tab.opened_revision ? item : undefined;
}

export function openFileComparison(tabId: string): void {
  setCollectionState("compareTabId", tabId);
}

export function closeFileComparison(): void {
  setCollectionState("compareTabId", null);
}

/** The question before a save over the file, naming what it replaces. */
export function saveOverQuestion(item: SavedRequestItem): string {
  return `Save this tab over '${item.file_name}'? What changed in the file since the tab was opened is replaced by the tab's request. Compare them first to see what that is.`;
}

/** Saves the tab over its file's current version, once the user confirmed; the save is
 *  refused again when the file changed once more since it was shown. */
export async function saveTabOverFile(tabId: string): Promise<boolean> {
  const tab = tabsState.tabs.find((t) => t.id === tabId);
  const item = changedFileOf(tab);
  if (!tab || !item?.file_revision) return false;
  if (!(await confirmAction("Save over the file", saveOverQuestion(item), "Save Over File"))) return false;
  const saved = await saveTabToCollection(tab, item.collection_id, item.id, item.folder_path ?? null, item.file_revision);
  if (!saved) return false;
  rekeyTab(tabId, saved);
  closeFileComparison();
  return true;
}

/** The save dialog for the tab's edits as a new request (named "<name> Copy"): the
 *  request on disk stays as its file holds it. */
export function saveEditsAsNewRequest(tabId: string): void {
  const tab = tabsState.tabs.find((t) => t.id === tabId);
  if (!tab) return;
  closeFileComparison();
  openSaveDialog(tabId, `${tab.name} Copy`);
}
