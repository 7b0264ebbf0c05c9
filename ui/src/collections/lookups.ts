// The lookups over the collection list that the settings view and the request editor
// share: the saved request of a tab, and the network settings and auth a request at a
// given place inherits (folder, its parents, the collection, then the global settings
// for network; no global auth).

import type { AuthConfig, CollectionSummary, SavedRequestItem } from "../gen/commands";
import type { NetworkSettings } from "../workbench/tab_types";
import { networkWithDefaults, authWithDefaults } from "../workbench/tab_defaults";
import { requestIdOf } from "../workbench/tab_identity";
import { folderParent } from "./tree";

/** The request with the tab's id in the tab's collection, else the first request with
 *  that id in any collection. */
export function savedRequestOfTab(
  collections: readonly CollectionSummary[],
  tabId: string,
  collectionId: string | null | undefined,
): SavedRequestItem | undefined {
  const own = collections.find((c) => c.id === collectionId)?.requests.find((r) => r.id === tabId);
  if (own) return own;
  for (const c of collections) {
    const found = c.requests.find((r) => r.id === tabId);
    if (found) return found;
  }
  return undefined;
}

/** The saved request a tab shows: its collection's request of the tab's request id when
 *  the tab names a collection (another collection's request of that id is another request,
 *  as the engine locates a tab; a tab of a collection taken off the list shows none), else
 *  the first request of that id anywhere. */
export function savedRequestShownBy(
  collections: readonly CollectionSummary[],
  tab: { id: string; saved_id?: string; collection_id?: string | null },
): SavedRequestItem | undefined {
  const requestId = requestIdOf(tab);
  if (tab.collection_id) return collections.find((c) => c.id === tab.collection_id)?.requests.find((r) => r.id === requestId);
  return savedRequestOfTab(collections, requestId, null);
}

const trimSlashes = (path: string) => path.replace(/^\/+|\/+$/g, "");

/** The display name of each folder on `path`, outermost first: the `name` of the folder
 *  whose relative path is that prefix of the path, else the path segment itself. */
export function folderDisplayNames(collection: CollectionSummary | undefined, path: string | null | undefined): string[] {
  const segments = trimSlashes(path ?? "").split("/").filter(Boolean);
  return segments.map((segment, index) => {
    const prefix = segments.slice(0, index + 1).join("/");
    return collection?.folders.find((f) => trimSlashes(f.relative_path) === prefix)?.name ?? segment;
  });
}

export interface RequestLocation {
  collectionName: string;
  /** The display names of the folders on the saved request's folder path, outermost first. */
  folders: string[];
}

/** Where the tab's saved request lies (the one `savedRequestShownBy` finds), or undefined
 *  for a tab that shows none. */
export function requestLocation(
  collections: readonly CollectionSummary[],
  tab: { id: string; saved_id?: string; collection_id?: string | null },
): RequestLocation | undefined {
  const saved = savedRequestShownBy(collections, tab);
  const collection = saved && collections.find((c) => c.id === saved.collection_id);
  if (!collection || !saved) return undefined;
  return { collectionName: collection.name, folders: folderDisplayNames(collection, saved.folder_path) };
}

/** The collection a tab's send reads its settings and its chained values from, as the
 *  engine locates a tab: its `collection_id` when that collection is listed, else the
 *  collection holding its saved request, else its `collection_id` as it stands. */
export function tabCollectionId(
  collections: readonly CollectionSummary[],
  tab: { id: string; saved_id?: string; collection_id?: string | null },
): string | null {
  if (tab.collection_id && collections.some((c) => c.id === tab.collection_id)) return tab.collection_id;
  return savedRequestOfTab(collections, requestIdOf(tab), null)?.collection_id ?? tab.collection_id ?? null;
}

export type NetworkScope = "folder" | "collection" | "global";

export interface EffectiveNetwork {
  settings: NetworkSettings;
  source: string;
  scope: NetworkScope;
  /** The folder that provides the settings, when `scope` is "folder". */
  folderPath?: string;
}

export interface EffectiveAuth {
  auth: AuthConfig;
  source: string;
}

/** The folder at `folderPath` and each of its parents, nearest first (those that have a
 *  folder record). */
function folderChain(collection: CollectionSummary, folderPath: string | null | undefined) {
  const chain = [];
  for (let path = folderPath || null; path; path = folderParent(path)) {
    const folder = collection.folders.find((f) => f.relative_path === path);
    if (folder) chain.push(folder);
  }
  return chain;
}

export function effectiveNetwork(
  collections: readonly CollectionSummary[],
  globalNetwork: NetworkSettings,
  collectionId: string,
  folderPath: string | null | undefined,
): EffectiveNetwork {
  const collection = collections.find((c) => c.id === collectionId);
  if (collection) {
    const folder = folderChain(collection, folderPath).find((f) => f.network);
    if (folder?.network) {
      return {
        settings: networkWithDefaults(folder.network),
        source: `Folder "${folder.name}"`,
        scope: "folder",
        folderPath: folder.relative_path,
      };
    }
    if (collection.network) {
      return {
        settings: networkWithDefaults(collection.network),
        source: `Collection "${collection.name}"`,
        scope: "collection",
      };
    }
  }
  return { settings: globalNetwork, source: "Global", scope: "global" };
}

const ownAuth = (auth: AuthConfig | null | undefined): auth is AuthConfig => !!auth && auth.type !== "inherit";

export function effectiveAuth(
  collections: readonly CollectionSummary[],
  collectionId: string,
  folderPath: string | null | undefined,
): EffectiveAuth {
  const collection = collections.find((c) => c.id === collectionId);
  if (collection) {
    const folder = folderChain(collection, folderPath).find((f) => ownAuth(f.auth));
    if (folder?.auth) return { auth: authWithDefaults(folder.auth), source: `Folder "${folder.name}"` };
    if (ownAuth(collection.auth)) return { auth: authWithDefaults(collection.auth), source: `Collection "${collection.name}"` };
  }
  return { auth: authWithDefaults({ type: "none" }), source: "None" };
}
