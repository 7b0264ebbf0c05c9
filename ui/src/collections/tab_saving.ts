// Saving a tab as a request file of a collection: in place when the tab shows a saved
// request, through the save dialog otherwise.

import { unwrap } from "solid-js/store";
import { commands, type SavedRequestItem } from "../gen/commands";
import type { RequestTabState } from "../workbench/tab_types";
import { isDesktop } from "../bridge/host";
import { activeTab, setTabsState, tabsState } from "../workbench/tabs_store";
import { errorToast, showToast } from "../workbench/toasts";
import { asCoreError } from "../workbench/types";
import { collectionFromReply, collectionState, setCollectionState } from "./collection_store";
import { savedRequestOfTab } from "./lookups";
import { rekeyTab } from "./saved_tabs";

/** Writes the tab into the collection (as `requestId`, or as a new request when null)
 *  and puts the engine's answer into the list. The saved item, or null when the engine
 *  refused (with a toast). The open tabs are left to the caller. */
export async function saveTabToCollection(
  tab: RequestTabState,
  collectionId: string,
  requestId: string | null,
  folderPath: string | null,
): Promise<SavedRequestItem | null> {
  if (!isDesktop()) {
    showToast({ kind: "info", title: "Save request", message: "Requests are saved by the desktop app." });
    return null;
  }
  const { opened_revision: openedRevision, ...copy } = {
    ...structuredClone(unwrap(tab)),
    dirty: false,
    collection_id: collectionId,
  };
  const before = collectionState.collections.find((c) => c.id === collectionId);
  const noted = new Set(before?.requests.map((r) => r.id) ?? []);
  // Only a save over the request the tab was opened from carries what its file held then.
  const opened = requestId && requestId === tab.id && openedRevision ? openedRevision : null;
  const reply = await commands.saveCollectionRequest(collectionId, requestId, copy, folderPath, opened);
  if (reply.status === "error") {
    errorToast("Failed to Save Request", asCoreError(reply.error));
    return null;
  }
  const summary = collectionFromReply(reply.data);
  setCollectionState("collections", (list) =>
    list.some((c) => c.id === summary.id) ? list.map((c) => (c.id === summary.id ? summary : c)) : [...list, summary],
  );
  const item = requestId
    ? summary.requests.find((r) => r.id === requestId)
    : summary.requests.find((r) => !noted.has(r.id));
  if (!item) return null;
  showToast({ kind: "success", title: `Saved ${item.file_name}`, message: `${summary.name} · ${item.file_path}` });
  return item;
}

/** A tab that shows a saved request is written back in place; any other opens the save
 *  dialog. */
export async function saveActiveTabToCollection(): Promise<boolean> {
  const tab = activeTab();
  if (!tab) return false;
  const saved = savedRequestOfTab(collectionState.collections, tab.id, tab.collection_id);
  if (!saved) {
    openSaveDialog(tab.id);
    return false;
  }
  const item = await saveTabToCollection(tab, saved.collection_id, saved.id, saved.folder_path);
  if (!item) return false;
  rekeyTab(tab.id, item);
  return true;
}

export function openSaveDialog(tabId: string): void {
  setCollectionState("saveDialogTabId", tabId);
}

export function closeSaveDialog(): void {
  setCollectionState("saveDialogTabId", null);
}

/** Saves the tab under a new name as a new request at the collection's root; the dialog
 *  closes on success and stays open when the save failed. */
export async function saveTabAs(tabId: string, name: string, collectionId: string): Promise<boolean> {
  const at = tabsState.tabs.findIndex((t) => t.id === tabId);
  const chosen = name.trim();
  if (at < 0 || !chosen) return false;
  setTabsState("tabs", at, "name", chosen);
  const item = await saveTabToCollection(tabsState.tabs[at], collectionId, null, null);
  if (!item) return false;
  rekeyTab(tabId, item);
  closeSaveDialog();
  return true;
}
