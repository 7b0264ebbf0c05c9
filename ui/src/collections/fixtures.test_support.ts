// Small collections for the tests of the tree and the lookups.

import type { CollectionFolder, CollectionSummary, HttpMethod, SavedRequestItem } from "../gen/commands";
import { normaliseTab } from "../workbench/tab_defaults";

export function folder(relative_path: string, extra: Partial<CollectionFolder> = {}): CollectionFolder {
  const name = relative_path.split("/").pop() ?? relative_path;
  return { id: `fld-${relative_path}`, name, relative_path, network: null, auth: null, ...extra };
}

export function request(
  id: string,
  name: string,
  folder_path: string | null,
  extra: { method?: HttpMethod; url?: string; collection_id?: string; file_name?: string; file_revision?: string } = {},
): SavedRequestItem {
  const collection_id = extra.collection_id ?? "c1";
  const file_name = extra.file_name ?? `${id}.yaml`;
  return {
    ...normaliseTab({ id, name, method: extra.method ?? "GET", url: extra.url ?? "", collection_id }),
    collection_id,
    folder_path,
    file_name,
    file_path: `/tmp/${collection_id}/${folder_path ? `${folder_path}/` : ""}${file_name}`,
    ...(extra.file_revision ? { file_revision: extra.file_revision } : {}),
  } as SavedRequestItem;
}

export function collection(id: string, name: string, folders: CollectionFolder[], requests: SavedRequestItem[], extra: Partial<CollectionSummary> = {}): CollectionSummary {
  return {
    id,
    workspace_id: "default",
    name,
    directory_path: `/tmp/${id}`,
    format: "yaml",
    folders,
    requests: requests.map((r) => ({ ...r, collection_id: id })),
    network: null,
    auth: null,
    unreadable_files: [],
    ...extra,
  };
}
