// What a new collection list means for the open tabs: which are replaced by their saved
// request, which only follow it to its collection, and which close.

import type { CollectionSummary, SavedRequestItem } from "../gen/commands";
import type { RequestTabState } from "../workbench/tab_types";
import { savedRequestOfTab } from "./lookups";

export interface TabReconciliation {
  /** Clean tabs whose saved request replaces them. */
  replace: { tabId: string; item: SavedRequestItem }[];
  /** Dirty tabs that keep their edits and take the saved request's collection. */
  follow: { tabId: string; collectionId: string }[];
  /** Clean tabs whose request was saved before and is saved nowhere now. */
  close: string[];
}

/** After a collection command: `notedIds` are the ids of the saved requests before it.
 *  A dirty tab whose request went away stays open (it now counts as not saved). */
export function reconcileTabs(
  tabs: readonly Pick<RequestTabState, "id" | "dirty" | "collection_id">[],
  collections: readonly CollectionSummary[],
  notedIds: ReadonlySet<string>,
): TabReconciliation {
  const out: TabReconciliation = { replace: [], follow: [], close: [] };
  for (const tab of tabs) {
    const item = savedRequestOfTab(collections, tab.id, tab.collection_id);
    if (item) {
      if (tab.dirty) out.follow.push({ tabId: tab.id, collectionId: item.collection_id });
      else out.replace.push({ tabId: tab.id, item });
    } else if (!tab.dirty && notedIds.has(tab.id)) {
      out.close.push(tab.id);
    }
  }
  return out;
}

/** After a watcher event: every clean tab whose id matches a request of the new list is
 *  replaced by it; nothing closes. */
export function refreshedCleanTabs(
  tabs: readonly Pick<RequestTabState, "id" | "dirty" | "collection_id">[],
  collections: readonly CollectionSummary[],
): { tabId: string; item: SavedRequestItem }[] {
  const out = [];
  for (const tab of tabs) {
    if (tab.dirty) continue;
    const item = savedRequestOfTab(collections, tab.id, tab.collection_id);
    if (item) out.push({ tabId: tab.id, item });
  }
  return out;
}

/** The ids of every saved request in the list. */
export function savedIds(collections: readonly CollectionSummary[]): Set<string> {
  return new Set(collections.flatMap((c) => c.requests.map((r) => r.id)));
}
