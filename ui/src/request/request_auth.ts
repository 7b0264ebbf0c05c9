// What a request tab is sent with for auth: its own scheme, or when it inherits, the one
// its saved request's folders or collection set. The auth editor's inherit card and the
// Auth section's dot and title read the same lookup, so they never disagree, and the
// lookup finds the tab's place as the engine's send does.

import type { AuthType, CollectionSummary } from "../gen/commands";
import { effectiveAuth, tabCollectionId, type EffectiveAuth } from "../collections/lookups";
import { AUTH_TYPE_LABELS } from "../workbench/tab_defaults";
import type { RequestTabState } from "../workbench/tab_types";
import { requestIdOf } from "../workbench/tab_identity";

/** The auth a tab that inherits would use, found where the send looks: in the tab's
 *  `collection_id` collection when there is one, from its saved request's folders when that
 *  collection holds it and from the collection itself when it does not (an unsaved tab
 *  opened there, or one whose request was deleted); else from the folders and collection
 *  of the collection that holds its saved request. Null for a tab in no collection, which
 *  inherits nothing. */
export function inheritedAuthOfTab(
  collections: readonly CollectionSummary[],
  tab: Pick<RequestTabState, "id" | "collection_id"> & { saved_id?: string },
): EffectiveAuth | null {
  const id = tabCollectionId(collections, tab);
  const collection = collections.find((c) => c.id === id);
  if (!collection) return null;
  const saved = collection.requests.find((r) => r.id === requestIdOf(tab));
  return effectiveAuth(collections, collection.id, saved?.folder_path ?? null);
}

/** The scheme the request is sent with: the tab's own, or when it inherits, the inherited
 *  one ("none" when nothing above sets one). */
export function sentAuthType(ownType: AuthType | undefined, inherited: EffectiveAuth | null): AuthType {
  const own = ownType ?? "inherit";
  if (own !== "inherit") return own;
  const above = inherited?.auth.type ?? "none";
  return above === "inherit" ? "none" : above;
}

/** The Auth section's mark: a dot and "Sends …" for a real scheme, else "No auth". */
export function authSectionMark(sent: AuthType): { dot: boolean; title: string } {
  const real = sent !== "none" && sent !== "inherit";
  return { dot: real, title: real ? `Sends ${AUTH_TYPE_LABELS[sent]}` : "No auth" };
}
