// The saved collections as the workbench knows them. The sidebar does not load them from
// the engine yet, so the list stays empty and the sidebar says so.

import { createStore } from "solid-js/store";
import type { CollectionSummary as CollectionReply } from "../gen/commands";
import { authWithDefaults } from "./tab_defaults";

/** A saved collection: only what the workbench reads. */
export interface CollectionSummary {
  id: string;
  name: string;
  requests: { id: string; name: string; folder_path?: string | null }[];
}

export const [collectionState] = createStore<{ collections: CollectionSummary[] }>({ collections: [] });

/**
 * A collection as the engine answers it, with every auth whole: the engine leaves out
 * the auth sections that hold their defaults. An absent (null) auth stays null: it means
 * "inherit" for a folder and "no auth" for the collection.
 */
export function collectionFromReply(reply: CollectionReply): CollectionReply {
  return {
    ...reply,
    auth: reply.auth ? authWithDefaults(reply.auth) : null,
    folders: reply.folders.map((folder) => ({ ...folder, auth: folder.auth ? authWithDefaults(folder.auth) : null })),
    requests: reply.requests.map((request) => ({ ...request, auth: authWithDefaults(request.auth) })),
  };
}
