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
import { savedRequestShownBy } from "./lookups";
import { requestIdOf } from "../workbench/tab_identity";
import { applyCollectionList } from "./collection_list";
import { rekeyTab } from "./saved_tabs";

/** Writes the tab into the collection (as `requestId`, or as a new request when null)
 *  and puts the engine's answer into the list. The saved item, or null when the engine
 *  refused (with a toast). The open tabs are left to the caller. A save over the request
 *  the tab shows is written only while its file holds what the tab was opened from, or
 *  `over`: the file's revision the user chose to write over. */
export async function saveTabToCollection(
  tab: RequestTabState,
  collectionId: string,
  requestId: string | null,
  folderPath: string | null,
  over?: string,
): Promise<SavedRequestItem | null> {
  if (!isDesktop()) {
    showToast({ kind: "info", title: "Save request", message: "Requests are saved by the desktop app." });
    return null;
  }
  const { opened_revision: openedRevision, saved_id: _shown, ...copy } = {
    ...structuredClone(unwrap(tab)),
    dirty: false,
    collection_id: collectionId,
  };
  const before = collectionState.collections.find((c) => c.id === collectionId);
  const noted = new Set(before?.requests.map((r) => r.id) ?? []);
  // Only a save over the request the tab was opened from carries what its file held then.
  const ownRequest = !!requestId && requestId === requestIdOf(tab) && (tab.collection_id ?? collectionId) === collectionId;
  const opened = ownRequest ? over || openedRevision || null : null;
  const reply = await commands.saveCollectionRequest(collectionId, requestId, { ...copy, id: requestId ?? copy.id }, folderPath, opened);
  if (reply.status === "error") {
    errorToast("Failed to Save Request", asCoreError(reply.error));
    // The file may have changed since the tab was opened: the tab then offers what to do.
    if (opened) void readFilesAgain();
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

/** The collections read again from disk (quietly), so that a tab whose file changed
 *  since it was opened sees the file's version. */
async function readFilesAgain(): Promise<void> {
  const reply = await commands.reloadCollections();
  if (reply.status === "ok" && reply.data.collections.length > 0) applyCollectionList(reply.data.collections.map(collectionFromReply));
}

/** A tab that shows a saved request is written back in place; any other opens the save
 *  dialog. */
export async function saveActiveTabToCollection(): Promise<boolean> {
  const tab = activeTab();
  if (!tab) return false;
  const saved = savedRequestShownBy(collectionState.collections, tab);
  if (!saved) {
    openSaveDialog(tab.id);
    return false;
  }
  const item = await saveTabToCollection(tab, saved.collection_id, saved.id, saved.folder_path);
  if (!item) return false;
  rekeyTab(tab.id, item);
  return true;
}

/** Opens the save dialog for the tab; `suggestedName` replaces the name it suggests. */
export function openSaveDialog(tabId: string, suggestedName?: string): void {
  setCollectionState({ saveDialogTabId: tabId, saveDialogName: suggestedName ?? null });
}

export function closeSaveDialog(): void {
  setCollectionState({ saveDialogTabId: null, saveDialogName: null });
}

/** Saves the tab under a new name as a new request of the collection: beside the request
 *  the tab shows when that is the collection's (a saved tab's Save As), else at the root.
 *  The request the tab showed stays as its file holds it. The dialog closes on success and
 *  stays open when the save failed. */
export async function saveTabAs(tabId: string, name: string, collectionId: string): Promise<boolean> {
  const at = tabsState.tabs.findIndex((t) => t.id === tabId);
  const chosen = name.trim();
  if (at < 0 || !chosen) return false;
  const shown = savedRequestShownBy(collectionState.collections, tabsState.tabs[at]);
  const folder = shown?.collection_id === collectionId ? (shown.folder_path ?? null) : null;
  // The tab takes the name with the saved request: a refused save leaves it showing the
  // request it showed, under that request's name.
  const item = await saveTabToCollection({ ...unwrap(tabsState.tabs[at]), name: chosen }, collectionId, null, folder);
  if (!item) return false;
  rekeyTab(tabId, item);
  closeSaveDialog();
  return true;
}
