// The collection actions: loading the list, reloading it from disk, creating a
// collection or a request in one, the folder, request and collection commands with their
// common path, and what watcher events do to the list and the open tabs.

import { batch } from "solid-js";
import { unwrap } from "solid-js/store";
import { commands, type CollectionFormat, type CollectionSummary, type CollectionSyncEvent, type CommandReply } from "../gen/commands";
import { isDesktop } from "../bridge/host";
import { newHttpTab } from "../workbench/tab_defaults";
import { tabsState, setTabsState, tabIndex } from "../workbench/tabs_store";
import { tabShowingRequest } from "../workbench/tab_identity";
import { errorToast, showToast } from "../workbench/toasts";
import { asCoreError } from "../workbench/types";
import { collectionFromReply, collectionState, setCollectionState } from "./collection_store";
import { applyCollectionList, applyFollowedFiles } from "./collection_list";
import { carriedRevisions, followedFiles, reconcileTabs, savedPlaces } from "./reconcile";
import { applyReconciliation, openSavedRequestTab, savedTab, savedTabAs } from "./saved_tabs";
import { saveTabToCollection } from "./tab_saving";
import { freeRequestName, locationKeys } from "./tree";

/** The engine's list replaces the shown one, an empty list included: the window never
 *  keeps collections the engine does not have. */
export async function loadCollections(): Promise<void> {
  if (!isDesktop()) return;
  const reply = await commands.listCollections();
  if (reply.status === "error") {
    errorToast("Could not load the collections", asCoreError(reply.error));
    return;
  }
  setCollectionState("collections", reply.data.map(collectionFromReply));
}

/** A watcher event, or the answer of a reload: a non-empty list replaces the shown one
 *  and refreshes every clean tab of a listed request; syntax errors and outside edits
 *  show a toast; the program's own writes show nothing. */
export function handleCollectionSyncEvent(event: CollectionSyncEvent): void {
  if (event.collections.length > 0) applyCollectionList(event.collections.map(collectionFromReply));
  if (event.kind === "parse_error") {
    showToast({
      kind: "error",
      title: "YAML / TOML Syntax Error (Last Valid State Preserved)",
      message: event.message,
      line: event.line ?? undefined,
      column: event.column ?? undefined,
      filePath: event.file_path,
    });
  } else if (event.kind === "updated" && event.file_path) {
    showToast({ kind: "success", title: "Live Git / File Sync (notify)", message: event.message, filePath: event.file_path });
  }
}

export async function reloadCollectionsNow(): Promise<void> {
  if (!isDesktop()) return;
  const reply = await commands.reloadCollections();
  if (reply.status === "error") {
    errorToast("Could not reload the collections", asCoreError(reply.error));
    return;
  }
  handleCollectionSyncEvent(reply.data);
  if (reply.data.kind !== "parse_error") {
    showToast({ kind: "info", title: "Collections Synced", message: "Reloaded all YAML/TOML collection files from disk." });
  }
}

export function expandLocation(collectionId: string, folderPath: string | null): void {
  batch(() => {
    for (const key of locationKeys(collectionId, folderPath)) setCollectionState("expanded", key, true);
  });
}

/** A new collection (a blank name makes none); the list is read again and the new
 *  collection returned. */
export async function createNewCollection(
  name: string,
  directoryPath: string | null,
  format: CollectionFormat = "yaml",
): Promise<CollectionSummary | null> {
  const chosen = name.trim();
  if (!chosen) return null;
  if (!isDesktop()) {
    showToast({ kind: "info", title: "New Collection", message: "Collections are created by the desktop app." });
    return null;
  }
  const reply = await commands.createCollection(chosen, directoryPath?.trim() || null, format);
  if (reply.status === "error") {
    errorToast("Failed to Create Collection", asCoreError(reply.error));
    return null;
  }
  await loadCollections();
  showToast({ kind: "success", title: `Created '${reply.data.name}'`, message: `Folder: ${reply.data.directory_path}` });
  return reply.data;
}

/** A new request named after the free "New Request" names of the folder, saved there
 *  and opened in a tab. */
export async function createRequestInCollection(collectionId: string, folderPath: string | null): Promise<boolean> {
  const collection = collectionState.collections.find((c) => c.id === collectionId);
  if (!collection) return false;
  const tab = newHttpTab({ name: freeRequestName(collection, folderPath) });
  const item = await saveTabToCollection(tab, collectionId, null, folderPath);
  if (!item) return false;
  openSavedRequestTab(item);
  return true;
}

/** A request file that is a copy (its id is kept by another file) takes the id it is
 *  listed as: it is saved as listed, in its own place (only while the file holds what was
 *  listed). A clean tab of it shows the saved request; a dirty one keeps its edits, and
 *  when it was at the listed revision it carries the new one, the id being the save's
 *  only change. False when the request is not listed or the engine refused (with a toast
 *  naming why). */
export async function giveCopyItsOwnId(collectionId: string, requestId: string): Promise<boolean> {
  const item = collectionState.collections.find((c) => c.id === collectionId)?.requests.find((r) => r.id === requestId);
  if (!item) return false;
  const before = unwrap(collectionState.collections);
  const saved = await saveTabToCollection(savedTab(unwrap(item)), collectionId, requestId, item.folder_path ?? null);
  if (!saved) return false;
  // The other file of a shared id is listed under that id now: its tabs follow it.
  applyFollowedFiles(followedFiles(tabsState.tabs, before, unwrap(collectionState.collections)));
  const open = tabShowingRequest(tabsState.tabs, collectionId, requestId);
  if (open && !open.dirty) setTabsState("tabs", tabIndex(open.id), savedTabAs(open.id, saved));
  else if (open && item.file_revision && open.opened_revision === item.file_revision && saved.file_revision) {
    setTabsState("tabs", tabIndex(open.id), "opened_revision", saved.file_revision);
  }
  return true;
}

/** The common path of the folder, request and collection commands: the reply, the
 *  whole list, replaces the shown one and the open tabs follow it; a tab that was at the
 *  revision of a file the command rewrote carries the new one (`changed`: the request
 *  fields the command sets, carriedRevisions). False when the engine refused (with a
 *  toast) or in a page without the engine. */
export async function runCollectionOperation<T>(
  title: string,
  call: () => Promise<CommandReply<T>>,
  listOf: (data: T) => CollectionSummary[],
  changed: readonly string[] = [],
): Promise<T | null> {
  if (!isDesktop()) {
    showToast({ kind: "info", title, message: "Folder and file operations run in the desktop app." });
    return null;
  }
  const before = unwrap(collectionState.collections);
  const reply = await call();
  if (reply.status === "error") {
    errorToast(`${title} failed`, asCoreError(reply.error));
    return null;
  }
  const list = listOf(reply.data).map(collectionFromReply);
  const carried = carriedRevisions(tabsState.tabs, before, list, changed);
  setCollectionState("collections", list);
  applyReconciliation(reconcileTabs(tabsState.tabs, list, savedPlaces(before)));
  batch(() => {
    for (const { tabId, revision } of carried) {
      const at = tabIndex(tabId);
      if (at >= 0 && tabsState.tabs[at].dirty) setTabsState("tabs", at, "opened_revision", revision);
    }
  });
  return reply.data;
}

export const whole = (list: CollectionSummary[]) => list;

export async function createFolder(collectionId: string, parentPath: string | null, name: string): Promise<boolean> {
  return (await runCollectionOperation("New folder", () => commands.createFolder(collectionId, parentPath, name), whole)) !== null;
}

export async function renameFolder(collectionId: string, folderPath: string, newName: string): Promise<boolean> {
  return (await runCollectionOperation("Rename folder", () => commands.renameFolder(collectionId, folderPath, newName), whole)) !== null;
}

export async function deleteFolder(collectionId: string, folderPath: string): Promise<boolean> {
  return (await runCollectionOperation("Delete folder", () => commands.deleteFolder(collectionId, folderPath), whole)) !== null;
}

export async function duplicateFolder(collectionId: string, folderPath: string): Promise<boolean> {
  return (await runCollectionOperation("Duplicate folder", () => commands.duplicateFolder(collectionId, folderPath), whole)) !== null;
}

export async function moveFolder(collectionId: string, folderPath: string, targetParent: string | null): Promise<boolean> {
  return (
    (await runCollectionOperation("Move folder", () => commands.moveFolder(collectionId, folderPath, targetParent), whole)) !== null
  );
}

/** An open tab of the request takes the new name too (a dirty one keeps its other edits,
 *  and saves them over the renamed file). */
export async function renameRequest(collectionId: string, requestId: string, newName: string): Promise<boolean> {
  const done = await runCollectionOperation(
    "Rename request",
    () => commands.renameRequest(collectionId, requestId, newName),
    whole,
    ["name"],
  );
  if (done === null) return false;
  const open = tabShowingRequest(tabsState.tabs, collectionId, requestId);
  if (open) setTabsState("tabs", tabIndex(open.id), "name", newName.trim());
  return true;
}

export async function deleteRequest(collectionId: string, requestId: string): Promise<boolean> {
  return (await runCollectionOperation("Delete request", () => commands.deleteRequest(collectionId, requestId), whole)) !== null;
}

/** The copy opens in a tab. */
export async function duplicateRequest(collectionId: string, requestId: string): Promise<boolean> {
  const done = await runCollectionOperation(
    "Duplicate request",
    () => commands.duplicateRequest(collectionId, requestId),
    ([list]) => list,
  );
  if (done === null) return false;
  const [list, copyId] = done;
  const copy = list.find((c) => c.id === collectionId)?.requests.find((r) => r.id === copyId);
  if (copy) openSavedRequestTab(copy);
  return true;
}

export async function moveRequest(
  collectionId: string,
  requestId: string,
  targetCollectionId: string,
  targetFolder: string | null,
): Promise<boolean> {
  return (
    (await runCollectionOperation(
      "Move request",
      () => commands.moveRequest(collectionId, requestId, targetCollectionId, targetFolder),
      whole,
    )) !== null
  );
}

export async function renameCollection(collectionId: string, newName: string): Promise<boolean> {
  return (await runCollectionOperation("Rename collection", () => commands.renameCollection(collectionId, newName), whole)) !== null;
}

export async function removeCollection(collectionId: string): Promise<boolean> {
  return (await runCollectionOperation("Remove collection", () => commands.removeCollection(collectionId), whole)) !== null;
}
