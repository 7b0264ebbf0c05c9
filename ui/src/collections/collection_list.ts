// A collection list the engine gave (a watcher event, a reload) replacing the shown one:
// every clean tab of a listed request shows that request as it now is; a tab with edits
// keeps them. A tab whose file is listed under another id now follows it there.

import { batch } from "solid-js";
import { unwrap } from "solid-js/store";
import type { CollectionSummary, SavedRequestItem } from "../gen/commands";
import { setTabsState, tabIndex, tabsState } from "../workbench/tabs_store";
import { collectionState, setCollectionState } from "./collection_store";
import { followedFiles, refreshedCleanTabs } from "./reconcile";
import { savedTabAs } from "./saved_tabs";

export function applyCollectionList(collections: CollectionSummary[]): void {
  const followed = followedFiles(tabsState.tabs, unwrap(collectionState.collections), collections);
  const refreshed = refreshedCleanTabs(tabsState.tabs, collections);
  batch(() => {
    setCollectionState("collections", collections);
    for (const { tabId, item } of refreshed) {
      const at = tabIndex(tabId);
      if (at >= 0) setTabsState("tabs", at, savedTabAs(tabId, item));
    }
    applyFollowedFiles(followed);
  });
}

/** Each tab takes the id its file is listed under now (followedFiles): a clean one shows the
 *  request as saved, one with edits keeps them and saves into that file. */
export function applyFollowedFiles(followed: readonly { tabId: string; item: SavedRequestItem }[]): void {
  batch(() => {
    for (const { tabId, item } of followed) {
      const at = tabIndex(tabId);
      if (at < 0) continue;
      if (tabsState.tabs[at].dirty) setTabsState("tabs", at, "saved_id", item.id === tabId ? "" : item.id);
      else setTabsState("tabs", at, savedTabAs(tabId, item));
    }
  });
}
