// The saved requests a chained value can name, looked up across every loaded collection.

import type { SavedRequestItem } from "../gen/commands";
import { collectionState } from "../collections/collection_store";

export function savedRequestById(id: string | null | undefined): SavedRequestItem | undefined {
  if (!id) return undefined;
  for (const c of collectionState.collections) {
    const found = c.requests.find((r) => r.id === id);
    if (found) return found;
  }
  return undefined;
}

/** Changes whenever a saved request appears, goes or is renamed: the pills re-label then. */
export function savedRequestSignature(): string {
  return JSON.stringify(collectionState.collections.map((c) => c.requests.map((r) => [r.id, r.name, r.method])));
}
