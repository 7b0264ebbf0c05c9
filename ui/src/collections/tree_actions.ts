// What the tree's rows do besides the engine commands: expansion, rename mode, and a new
// folder that starts in rename mode.

import { collectionState, setCollectionState } from "./collection_store";
import {
  createFolder,
  createRequestInCollection,
  expandLocation,
  renameCollection,
  renameFolder,
  renameRequest,
} from "./collection_actions";
import { folderParent } from "./tree";

export function isExpandedKey(key: string): boolean {
  const entry = collectionState.expanded[key];
  return key.startsWith("c:") ? entry !== false : entry === true;
}

export function setExpanded(key: string, expanded: boolean): void {
  setCollectionState("expanded", key, expanded);
}

export function toggleExpanded(key: string): void {
  setExpanded(key, !isExpandedKey(key));
}

export function startRename(key: string): void {
  setCollectionState("renamingKey", key);
}

export function stopRename(): void {
  setCollectionState("renamingKey", null);
}

/** Blanks or the unchanged name send nothing. */
export function renameTarget(current: string, typed: string): string | null {
  const next = typed.trim();
  return next && next !== current ? next : null;
}

export type RenameSubject =
  | { kind: "collection"; collectionId: string; name: string }
  | { kind: "folder"; collectionId: string; folderPath: string; name: string }
  | { kind: "request"; collectionId: string; requestId: string; name: string };

export async function commitRename(subject: RenameSubject, typed: string): Promise<void> {
  stopRename();
  const next = renameTarget(subject.name, typed);
  if (!next) return;
  if (subject.kind === "collection") await renameCollection(subject.collectionId, next);
  else if (subject.kind === "request") await renameRequest(subject.collectionId, subject.requestId, next);
  else await renameFolder(subject.collectionId, subject.folderPath, next);
}

/** Creates "New Folder" under the parent, shows it, and puts it in rename mode: the new
 *  folder is the one whose path was not there before. */
export async function addFolderAndRename(collectionId: string, parentPath: string | null): Promise<void> {
  const before = new Set(collectionState.collections.find((c) => c.id === collectionId)?.folders.map((f) => f.relative_path));
  if (!(await createFolder(collectionId, parentPath, "New Folder"))) return;
  expandLocation(collectionId, parentPath);
  const added = collectionState.collections
    .find((c) => c.id === collectionId)
    ?.folders.find((f) => !before.has(f.relative_path) && folderParent(f.relative_path) === parentPath);
  if (added) startRename(`f:${collectionId}:${added.relative_path}`);
}

/** A new request from the tree: its place is shown first. */
export async function addRequestFromTree(collectionId: string, folderPath: string | null): Promise<void> {
  expandLocation(collectionId, folderPath);
  await createRequestInCollection(collectionId, folderPath);
}
