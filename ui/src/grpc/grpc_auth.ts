// Which authentication a gRPC tab's calls send: the tab's own scheme, or the inherited
// one when the tab inherits. "No Auth" and an inheritance that finds nothing count as none.

import type { RequestTabState } from "../workbench/tab_types";
import { collectionState } from "../collections/collection_store";
import { effectiveAuth, savedRequestShownBy } from "../collections/lookups";
import { AUTH_TYPE_LABELS } from "../workbench/tab_defaults";

export function authLabelOf(tab: RequestTabState): string | null {
  let type = tab.auth.type ?? "inherit";
  if (type === "inherit") {
    const saved = savedRequestShownBy(collectionState.collections, tab);
    type = saved ? (effectiveAuth(collectionState.collections, saved.collection_id, saved.folder_path).auth.type ?? "none") : "none";
  }
  return type === "none" || type === "inherit" ? null : AUTH_TYPE_LABELS[type];
}
