// What a request tab is sent with for auth: its own scheme, or when it inherits, the one
// its saved request's folders or collection set. The auth editor's inherit card and the
// Auth section's dot and title read the same lookup, so they never disagree.

import type { AuthType, CollectionSummary } from "../gen/commands";
import { effectiveAuth, savedRequestOfTab, type EffectiveAuth } from "../collections/lookups";
import { AUTH_TYPE_LABELS } from "../workbench/tab_defaults";
import type { RequestTabState } from "../workbench/tab_types";

/** The auth a tab that inherits would use: from the folders and the collection of its saved
 *  request; null for a tab saved nowhere, which inherits nothing. */
export function inheritedAuthOfTab(
  collections: readonly CollectionSummary[],
  tab: Pick<RequestTabState, "id" | "collection_id">,
): EffectiveAuth | null {
  const saved = savedRequestOfTab(collections, tab.id, tab.collection_id);
  return saved ? effectiveAuth(collections, saved.collection_id, saved.folder_path) : null;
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
