// The menus of the tree's rows: collection, folder and saved request.

import { Folder, FolderTree } from "lucide-solid";
import type { CollectionFolder, CollectionSummary, SavedRequestItem } from "../gen/commands";
import { confirmAction, copyTextWithFallback } from "../bridge/plugins";
import type { MenuItem } from "../shell/ContextMenu";
import { openSettings } from "../settings/settings_actions";
import { showToast } from "../workbench/toasts";
import { openExportDialog } from "../transfer/transfer_store";
import { openRunner } from "../runner/runner_store";
import {
  deleteFolder,
  deleteRequest,
  duplicateFolder,
  duplicateRequest,
  expandLocation,
  moveFolder,
  moveRequest,
  removeCollection,
} from "./collection_actions";
import { collectionState } from "./collection_store";
import { addFolderAndRename, addRequestFromTree, startRename } from "./tree_actions";
import { openSavedRequestTab } from "./saved_tabs";
import { setSortMode, sortModeOf } from "./sort_modes";
import {
  deleteFolderMessage,
  deleteRequestMessage,
  folderMoveDestinations,
  removeCollectionMessage,
  requestMoveDestinations,
  requestsInside,
  SORT_MODES,
  type MoveDestination,
} from "./tree";

function destinationItems(list: MoveDestination[], choose: (d: MoveDestination) => void): MenuItem[] {
  return list.map((d) => ({
    label: d.label,
    indent: d.depth,
    bold: d.folderPath === null,
    icon: () => (d.folderPath === null ? <FolderTree size={13} /> : <Folder size={13} />),
    run: () => {
      expandLocation(d.collectionId, d.folderPath);
      choose(d);
    },
  }));
}

/** Copies a path and names it in a toast whose message is the whole path. */
export async function copyPath(path: string, title: string): Promise<void> {
  try {
    await copyTextWithFallback(path);
  } catch {
    showToast({ kind: "error", title: "Copy failed", message: "The clipboard is not available." });
    return;
  }
  showToast({ kind: "info", title, message: path });
}

export async function confirmDeleteFolder(collection: CollectionSummary, folder: CollectionFolder): Promise<void> {
  const message = deleteFolderMessage(folder.name, requestsInside(collection, folder.relative_path));
  if (await confirmAction("Delete folder", message, "Delete")) await deleteFolder(collection.id, folder.relative_path);
}

export async function confirmDeleteRequest(request: SavedRequestItem): Promise<void> {
  if (await confirmAction("Delete request", deleteRequestMessage(request), "Delete")) await deleteRequest(request.collection_id, request.id);
}

/** A collection whose folder is gone offers what needs no folder: the sort, copying the
 *  path and removing it from the list; what would write or read its files is disabled. */
export function collectionMenu(collection: CollectionSummary): MenuItem[] {
  const id = collection.id;
  const gone = collection.folder_missing === true;
  return [
    { label: "Add request", disabled: gone, run: () => void addRequestFromTree(id, null) },
    { label: "Add folder", disabled: gone, run: () => void addFolderAndRename(id, null) },
    { label: "Run collection…", disabled: gone, run: () => openRunner(id) },
    { label: "Export…", disabled: gone, run: () => openExportDialog(id) },
    { separator: true },
    {
      label: collection.auth ? "Auth (custom)" : "Auth",
      disabled: gone,
      run: () => openSettings({ kind: "collection", collectionId: id }, "auth"),
    },
    {
      label: collection.network ? "Network settings (custom)" : "Network settings",
      disabled: gone,
      run: () => openSettings({ kind: "collection", collectionId: id }, "network"),
    },
    {
      label: "Sort",
      submenu: SORT_MODES.map(({ mode, label }) => ({ label, checked: sortModeOf(id) === mode, run: () => setSortMode(id, mode) })),
    },
    { separator: true },
    { label: "Rename", hint: "Ctrl+E", disabled: gone, run: () => startRename(`c:${id}`) },
    { label: "Copy folder path", run: () => void copyPath(collection.directory_path, "Copied folder path") },
    { separator: true },
    {
      label: "Remove from Corvanite",
      danger: true,
      run: async () => {
        if (await confirmAction("Remove collection", removeCollectionMessage(collection), "Remove")) await removeCollection(id);
      },
    },
  ];
}

export function folderMenu(collection: CollectionSummary, folder: CollectionFolder): MenuItem[] {
  const id = collection.id;
  const path = folder.relative_path;
  const scope = { kind: "folder" as const, collectionId: id, folderPath: path };
  return [
    { label: "Add request", run: () => void addRequestFromTree(id, path) },
    { label: "Add folder", run: () => void addFolderAndRename(id, path) },
    { label: "Run folder…", run: () => openRunner(id, path) },
    { separator: true },
    { label: folder.auth ? "Auth (custom)" : "Auth", run: () => openSettings(scope, "auth") },
    { label: folder.network ? "Network settings (custom)" : "Network settings", run: () => openSettings(scope, "network") },
    { separator: true },
    { label: "Rename", hint: "Ctrl+E", run: () => startRename(`f:${id}:${path}`) },
    { label: "Duplicate", hint: "Ctrl+D", run: () => void duplicateFolder(id, path) },
    {
      label: "Move to",
      empty: "Nowhere else to move",
      submenu: destinationItems(folderMoveDestinations(collection, path), (d) => void moveFolder(id, path, d.folderPath)),
    },
    { separator: true },
    { label: "Delete", hint: "Del", danger: true, run: () => void confirmDeleteFolder(collection, folder) },
  ];
}

export function requestMenu(request: SavedRequestItem): MenuItem[] {
  const cid = request.collection_id;
  return [
    { label: "Open in tab", run: () => openSavedRequestTab(request) },
    { separator: true },
    { label: "Rename", hint: "Ctrl+E", run: () => startRename(`r:${cid}:${request.id}`) },
    { label: "Duplicate", hint: "Ctrl+D", run: () => void duplicateRequest(cid, request.id) },
    {
      label: "Move to",
      empty: "Nowhere else to move",
      submenu: destinationItems(requestMoveDestinations(collectionState.collections, request), (d) =>
        void moveRequest(cid, request.id, d.collectionId, d.folderPath),
      ),
    },
    { label: "Copy file path", run: () => void copyPath(request.file_path, `Copied ${request.file_name}`) },
    { separator: true },
    { label: "Delete", hint: "Del", danger: true, run: () => void confirmDeleteRequest(request) },
  ];
}
