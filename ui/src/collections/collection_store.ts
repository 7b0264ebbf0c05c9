// The collections as the engine last reported them, and the state of the side panel's
// tree around them: expansion, the row being renamed, the create form, the filter, and
// the tab whose save dialog is open.

import { createStore } from "solid-js/store";
import type { CollectionSummary } from "../gen/commands";
import { authWithDefaults } from "../workbench/tab_defaults";

export type { CollectionFolder, CollectionSummary, SavedRequestItem } from "../gen/commands";

export interface CollectionState {
  collections: CollectionSummary[];
  /** "c:<collection id>" or "f:<collection id>:<folder path>" -> expanded. A collection
   *  without an entry is expanded, a folder without one collapsed. Kept per page. */
  expanded: Record<string, boolean>;
  /** The one row in rename mode: its expansion key, or "r:<collection id>:<request id>". */
  renamingKey: string | null;
  createFormOpen: boolean;
  filter: string;
  /** The tab whose save dialog is open. */
  saveDialogTabId: string | null;
  /** The name the open save dialog suggests in place of its own suggestion. */
  saveDialogName: string | null;
  /** The tab whose edits are shown beside its file's version on disk. */
  compareTabId: string | null;
  /** Whether the list of files left out or marked is folded open. Kept per page. */
  notesOpen: boolean;
}

export const [collectionState, setCollectionState] = createStore<CollectionState>({
  collections: [],
  expanded: {},
  renamingKey: null,
  createFormOpen: false,
  filter: "",
  saveDialogTabId: null,
  saveDialogName: null,
  compareTabId: null,
  notesOpen: true,
});

export const collectionKey = (collectionId: string) => `c:${collectionId}`;
export const folderKey = (collectionId: string, folderPath: string) => `f:${collectionId}:${folderPath}`;
export const requestKey = (collectionId: string, requestId: string) => `r:${collectionId}:${requestId}`;

/**
 * A collection as the engine answers it, with every auth whole: the engine leaves out
 * the auth sections that hold their defaults. An absent (null) auth stays null: it means
 * "inherit" for a folder and "no auth" for the collection.
 */
export function collectionFromReply(reply: CollectionSummary): CollectionSummary {
  return {
    ...reply,
    auth: reply.auth ? authWithDefaults(reply.auth) : null,
    folders: reply.folders.map((folder) => ({ ...folder, auth: folder.auth ? authWithDefaults(folder.auth) : null })),
    requests: reply.requests.map((request) => ({ ...request, auth: authWithDefaults(request.auth) })),
  };
}
