// What a new collection list means for the open tabs: which are replaced by their saved
// request, which only follow it to its collection, and which close.

import type { CollectionSummary, SavedRequestItem } from "../gen/commands";
import type { RequestTabState } from "../workbench/tab_types";
import { requestIdOf } from "../workbench/tab_identity";
import { savedRequestShownBy } from "./lookups";

type TabOfRequest = Pick<RequestTabState, "id" | "dirty" | "collection_id"> & { saved_id?: string };

export interface TabReconciliation {
  /** Clean tabs whose saved request replaces them. */
  replace: { tabId: string; item: SavedRequestItem }[];
  /** Dirty tabs that keep their edits and take the saved request's collection. */
  follow: { tabId: string; collectionId: string }[];
  /** Clean tabs whose request was saved before and is saved nowhere now. */
  close: string[];
}

/** One saved request of one collection, as `savedPlaces` notes it. */
const place = (collectionId: string | null | undefined, requestId: string) => `${collectionId ?? ""}\n${requestId}`;

/** The request a tab shows in the new list: in its own collection, else (its request moved
 *  to another collection) in a collection that did not hold that id before. */
function requestOfTab(
  tab: TabOfRequest,
  collections: readonly CollectionSummary[],
  noted: ReadonlySet<string>,
): SavedRequestItem | undefined {
  const own = savedRequestShownBy(collections, tab);
  if (own) return own;
  const requestId = requestIdOf(tab);
  if (!noted.has(place(tab.collection_id, requestId))) return undefined;
  for (const c of collections) {
    if (noted.has(place(c.id, requestId))) continue;
    const moved = c.requests.find((r) => r.id === requestId);
    if (moved) return moved;
  }
  return undefined;
}

/** After a collection command: `noted` are the saved requests before it (savedPlaces). A
 *  dirty tab whose request went away stays open (it now counts as not saved). */
export function reconcileTabs(
  tabs: readonly TabOfRequest[],
  collections: readonly CollectionSummary[],
  noted: ReadonlySet<string>,
): TabReconciliation {
  const out: TabReconciliation = { replace: [], follow: [], close: [] };
  for (const tab of tabs) {
    const item = requestOfTab(tab, collections, noted);
    if (item) {
      if (tab.dirty) out.follow.push({ tabId: tab.id, collectionId: item.collection_id });
      else out.replace.push({ tabId: tab.id, item });
    } else if (!tab.dirty && noted.has(place(tab.collection_id, requestIdOf(tab)))) {
      out.close.push(tab.id);
    }
  }
  return out;
}

/** After a watcher event: every clean tab whose request is in the new list is replaced by
 *  it; nothing closes. */
export function refreshedCleanTabs(
  tabs: readonly TabOfRequest[],
  collections: readonly CollectionSummary[],
): { tabId: string; item: SavedRequestItem }[] {
  const out = [];
  for (const tab of tabs) {
    if (tab.dirty) continue;
    const item = savedRequestShownBy(collections, tab);
    if (item) out.push({ tabId: tab.id, item });
  }
  return out;
}

/** Every saved request of the list, each as its collection and id. */
export function savedPlaces(collections: readonly CollectionSummary[]): Set<string> {
  return new Set(collections.flatMap((c) => c.requests.map((r) => place(c.id, r.id))));
}

/** Fields of a saved request that tell where its file is, not what it holds. */
const FILE_FIELDS = ["collection_id", "folder_path", "file_name", "file_path", "file_revision"];

/** JSON with every object's keys in order: two records of the same content read alike. */
function canonicalJson(value: unknown): string {
  return JSON.stringify(value, (_key, v) =>
    v && typeof v === "object" && !Array.isArray(v) ? Object.fromEntries(Object.entries(v).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))) : v,
  );
}

function sameContent(a: SavedRequestItem, b: SavedRequestItem, changed: readonly string[]): boolean {
  const strip = (item: SavedRequestItem) => {
    const out: Record<string, unknown> = { ...item };
    for (const key of [...FILE_FIELDS, ...changed]) delete out[key];
    return out;
  };
  return canonicalJson(strip(a)) === canonicalJson(strip(b));
}

/** After a command that rewrote request files (a rename, a move): each tab that was at its
 *  file's revision before the command carries the new one, so that its next save goes
 *  through with its edits and the command's change, when the request reads as before apart
 *  from `changed` (the fields the command sets) and where its file lies. A file that holds
 *  anything else new was changed by another program too: its tab keeps the old revision,
 *  and its save is refused. */
export function carriedRevisions(
  tabs: readonly (TabOfRequest & { opened_revision?: string })[],
  before: readonly CollectionSummary[],
  after: readonly CollectionSummary[],
  changed: readonly string[] = [],
): { tabId: string; revision: string }[] {
  const noted = savedPlaces(before);
  const out = [];
  for (const tab of tabs) {
    if (!tab.opened_revision) continue;
    const old = savedRequestShownBy(before, tab);
    const now = requestOfTab(tab, after, noted);
    if (!old || !now?.file_revision || old.file_revision !== tab.opened_revision) continue;
    if (now.file_revision === tab.opened_revision || !sameContent(old, now, changed)) continue;
    out.push({ tabId: tab.id, revision: now.file_revision });
  }
  return out;
}

/** After a change of which id a collection lists a file under (a file given an id of its
 *  own leaves the id it shared to the other file, or the other file went): each tab whose
 *  request its collection no longer lists follows its file, found by its path, to the id
 *  it is listed under now, unless another open tab shows that request already. */
export function followedFiles(
  tabs: readonly TabOfRequest[],
  before: readonly CollectionSummary[],
  after: readonly CollectionSummary[],
): { tabId: string; item: SavedRequestItem }[] {
  const out = [];
  for (const tab of tabs) {
    const now = after.find((c) => c.id === tab.collection_id);
    if (!now || savedRequestShownBy(after, tab)) continue;
    const old = savedRequestShownBy(before, tab);
    const item = old && now.requests.find((r) => r.file_path === old.file_path);
    if (!item || tabs.some((t) => t.collection_id === now.id && requestIdOf(t) === item.id)) continue;
    out.push({ tabId: tab.id, item });
  }
  return out;
}
