// The saved requests a chained value can name, looked up across every loaded collection.

import type { SavedRequestItem } from "../gen/commands";
import { collectionState } from "../collections/collection_store";
import { savedRequestOfTab } from "../collections/lookups";

/** The saved request a chained id names from the collection `collectionId` (the sending
 *  tab's): that collection's own first, else the first other collection's, as the send
 *  reads it. */
export function savedRequestById(id: string | null | undefined, collectionId?: string | null): SavedRequestItem | undefined {
  if (!id) return undefined;
  return savedRequestOfTab(collectionState.collections, id, collectionId);
}

/** Changes whenever a saved request appears, goes or is renamed: the pills re-label then. */
export function savedRequestSignature(): string {
  return JSON.stringify(collectionState.collections.map((c) => c.requests.map((r) => [r.id, r.name, r.method])));
}
