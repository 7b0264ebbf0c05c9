// The collections as the engine last reported them, and the state of the side panel's
// tree around them: expansion, the row being renamed, the create form, the filter, and
// the tab whose save dialog is open.

import { createStore } from "solid-js/store";
import type { CollectionSummary } from "../gen/commands";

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
}

export const [collectionState, setCollectionState] = createStore<CollectionState>({
  collections: [],
  expanded: {},
  renamingKey: null,
  createFormOpen: false,
  filter: "",
  saveDialogTabId: null,
});

export const collectionKey = (collectionId: string) => `c:${collectionId}`;
export const folderKey = (collectionId: string, folderPath: string) => `f:${collectionId}:${folderPath}`;
export const requestKey = (collectionId: string, requestId: string) => `r:${collectionId}:${requestId}`;
