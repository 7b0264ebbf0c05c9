// The saved collections as the workbench knows them. This engine has no command that
// lists them, so the list stays empty and the sidebar says so.

import { createStore } from "solid-js/store";

/** A saved collection: only what the workbench reads. */
export interface CollectionSummary {
  id: string;
  name: string;
  requests: { id: string; name: string; folder_path?: string | null }[];
}

export const [collectionState] = createStore<{ collections: CollectionSummary[] }>({ collections: [] });
