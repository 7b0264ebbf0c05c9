// A collection as a tree of folder and request nodes, sorted and filtered; the rows the
// side panel draws from it; and the destinations that "Move to" offers.

import type { CollectionFolder, CollectionSummary, SavedRequestItem } from "../gen/commands";
import { countPhrase } from "../lib/count_phrase";

export type SortMode = "default" | "name-asc" | "name-desc" | "method";

export const SORT_MODES: { mode: SortMode; label: string }[] = [
  { mode: "default", label: "File order" },
  { mode: "name-asc", label: "Name (A–Z)" },
  { mode: "name-desc", label: "Name (Z–A)" },
  { mode: "method", label: "HTTP method" },
];

export type TreeNode =
  | { kind: "folder"; folder: CollectionFolder; children: TreeNode[] }
  | { kind: "request"; request: SavedRequestItem };

/** The text before a folder path's last "/", or null for a top-level folder. */
export function folderParent(path: string): string | null {
  const at = path.lastIndexOf("/");
  return at < 0 ? null : path.slice(0, at);
}

/** Letter case and accents do not count. */
const compareNames = (a: string, b: string) => a.localeCompare(b, undefined, { sensitivity: "base" });
const comparePlain = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

const METHOD_ORDER = ["GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"];

function compareFolders(mode: SortMode): (a: CollectionFolder, b: CollectionFolder) => number {
  if (mode === "name-desc") return (a, b) => compareNames(b.name, a.name);
  if (mode === "default") return (a, b) => comparePlain(a.relative_path, b.relative_path);
  return (a, b) => compareNames(a.name, b.name);
}

function compareRequests(mode: SortMode): (a: SavedRequestItem, b: SavedRequestItem) => number {
  switch (mode) {
    case "name-asc": return (a, b) => compareNames(a.name, b.name);
    case "name-desc": return (a, b) => compareNames(b.name, a.name);
    // A method outside the list sorts before GET (index -1).
    case "method": return (a, b) => METHOD_ORDER.indexOf(a.method) - METHOD_ORDER.indexOf(b.method) || compareNames(a.name, b.name);
    default: return (a, b) => comparePlain(a.file_name, b.file_name);
  }
}

function requestMatches(request: SavedRequestItem, q: string): boolean {
  return [request.name, request.method, request.url].some((text) => text.toLowerCase().includes(q));
}

/** The collection's nodes under `mode` with the filter text (trimmed and lower-cased
 *  here), and whether the collection shows at all. */
export function buildCollectionTree(
  collection: CollectionSummary,
  mode: SortMode,
  filter: string,
): { nodes: TreeNode[]; shown: boolean } {
  const q = filter.trim().toLowerCase();
  const folderOrder = compareFolders(mode);
  const requestOrder = compareRequests(mode);
  const build = (parent: string | null, enclosingMatched: boolean): TreeNode[] => {
    const nodes: TreeNode[] = [];
    const folders = collection.folders.filter((f) => folderParent(f.relative_path) === parent).sort(folderOrder);
    for (const folder of folders) {
      const matched = enclosingMatched || (q !== "" && folder.name.toLowerCase().includes(q));
      const children = build(folder.relative_path, matched);
      if (q === "" || matched || children.length > 0) nodes.push({ kind: "folder", folder, children });
    }
    const requests = collection.requests
      .filter((r) => (r.folder_path || null) === parent)
      .filter((r) => q === "" || enclosingMatched || requestMatches(r, q))
      .sort(requestOrder);
    for (const request of requests) nodes.push({ kind: "request", request });
    return nodes;
  };
  const nodes = build(null, false);
  const shown = q === "" || nodes.length > 0 || collection.name.toLowerCase().includes(q);
  return { nodes, shown };
}

/** A row of the side panel's tree. Depth counts from the collection (0). */
export type TreeRow =
  | { kind: "collection"; key: string; depth: 0; collection: CollectionSummary; expanded: boolean; empty: boolean }
  | { kind: "folder"; key: string; depth: number; collection: CollectionSummary; folder: CollectionFolder; expanded: boolean; childCount: number }
  | { kind: "request"; key: string; depth: number; collection: CollectionSummary; request: SavedRequestItem }
  | { kind: "empty"; key: string; depth: 1; collection: CollectionSummary }
  /** In place of the empty note: the collection's folder is not there. */
  | { kind: "missing"; key: string; depth: 1; collection: CollectionSummary };

export interface RowOptions {
  sortOf: (collectionId: string) => SortMode;
  filter: string;
  /** The expansion map's entry, undefined when there is none. */
  expandedEntry: (key: string) => boolean | undefined;
}

/** The rows in display order: collapsed nodes hide their children; while the filter is
 *  not blank everything counts as expanded. */
export function treeRows(collections: readonly CollectionSummary[], options: RowOptions): TreeRow[] {
  const filtering = options.filter.trim() !== "";
  const rows: TreeRow[] = [];
  const walk = (collection: CollectionSummary, nodes: TreeNode[], depth: number) => {
    for (const node of nodes) {
      if (node.kind === "request") {
        rows.push({ kind: "request", key: `r:${collection.id}:${node.request.id}`, depth, collection, request: node.request });
        continue;
      }
      const key = `f:${collection.id}:${node.folder.relative_path}`;
      const expanded = filtering || options.expandedEntry(key) === true;
      rows.push({ kind: "folder", key, depth, collection, folder: node.folder, expanded, childCount: node.children.length });
      if (expanded) walk(collection, node.children, depth + 1);
    }
  };
  for (const collection of collections) {
    const { nodes, shown } = buildCollectionTree(collection, options.sortOf(collection.id), options.filter);
    if (!shown) continue;
    const key = `c:${collection.id}`;
    const expanded = filtering || options.expandedEntry(key) !== false;
    const empty = !filtering && nodes.length === 0;
    rows.push({ kind: "collection", key, depth: 0, collection, expanded, empty });
    if (!expanded) continue;
    // A collection whose folder is gone lists nothing, and nothing can be added to it.
    if (empty && collection.folder_missing) rows.push({ kind: "missing", key: `m:${collection.id}`, depth: 1, collection });
    else if (empty) rows.push({ kind: "empty", key: `e:${collection.id}`, depth: 1, collection });
    walk(collection, nodes, 1);
  }
  return rows;
}

/** The keys to mark expanded so that a place shows: the collection, then the folder and
 *  each of its parents. */
export function locationKeys(collectionId: string, folderPath: string | null): string[] {
  const keys = [`c:${collectionId}`];
  for (let path = folderPath; path; path = folderParent(path)) keys.push(`f:${collectionId}:${path}`);
  return keys;
}

export interface MoveDestination {
  collectionId: string;
  folderPath: string | null;
  label: string;
  depth: number;
}

/** Per collection in order: its root (depth 0, its name), then its folders by path. A
 *  collection whose folder is gone takes nothing in. */
export function moveDestinations(collections: readonly CollectionSummary[]): MoveDestination[] {
  const out: MoveDestination[] = [];
  for (const c of collections) {
    if (c.folder_missing) continue;
    out.push({ collectionId: c.id, folderPath: null, label: c.name, depth: 0 });
    const folders = [...c.folders].sort((a, b) => comparePlain(a.relative_path, b.relative_path));
    for (const f of folders) {
      out.push({ collectionId: c.id, folderPath: f.relative_path, label: f.name, depth: f.relative_path.split("/").length });
    }
  }
  return out;
}

const inside = (path: string, folder: string) => path === folder || path.startsWith(`${folder}/`);

/** Where a folder can move: its collection's places without its current parent, the
 *  folder itself and its sub-folders; the root reads "<name> (top level)". */
export function folderMoveDestinations(collection: CollectionSummary, folderPath: string): MoveDestination[] {
  const parent = folderParent(folderPath);
  return moveDestinations([collection])
    .filter((d) => d.folderPath !== parent && !(d.folderPath !== null && inside(d.folderPath, folderPath)))
    .map((d) => (d.folderPath === null ? { ...d, label: `${collection.name} (top level)` } : d));
}

/** Where a request can move: every place of every collection but its own. */
export function requestMoveDestinations(collections: readonly CollectionSummary[], request: SavedRequestItem): MoveDestination[] {
  const here = request.folder_path || null;
  return moveDestinations(collections).filter((d) => !(d.collectionId === request.collection_id && d.folderPath === here));
}

/** The requests in a folder and its sub-folders. */
export function requestsInside(collection: CollectionSummary, folderPath: string): number {
  return collection.requests.filter((r) => r.folder_path && inside(r.folder_path, folderPath)).length;
}

export function deleteFolderMessage(name: string, requestCount: number): string {
  const inner = requestCount > 0 ? ` and the ${countPhrase(requestCount, "request")} inside it` : "";
  return `Delete "${name}"${inner}? The files are removed from disk.`;
}

export function deleteRequestMessage(request: Pick<SavedRequestItem, "name" | "file_name">): string {
  return `Delete "${request.name}"? ${request.file_name} is removed from disk.`;
}

export function removeCollectionMessage(collection: Pick<CollectionSummary, "name" | "directory_path">): string {
  return `Remove "${collection.name}" from Corvanite? Its folder and files stay on disk at ${collection.directory_path}.`;
}

/** The first of "New Request", "New Request 2", … not taken by a request directly in
 *  the folder (null: the collection root). */
export function freeRequestName(collection: CollectionSummary, folderPath: string | null): string {
  const taken = new Set(collection.requests.filter((r) => (r.folder_path || null) === folderPath).map((r) => r.name));
  if (!taken.has("New Request")) return "New Request";
  // Among k taken names one of the first k + 1 candidates is free.
  let n = 2;
  while (n <= taken.size && taken.has(`New Request ${n}`)) n += 1;
  return `New Request ${n}`;
}
