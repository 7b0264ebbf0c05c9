// A collection list the engine gave (a watcher event, a reload) replacing the shown one:
// every clean tab of a listed request shows that request as it now is; a tab with edits
// keeps them.

import { batch } from "solid-js";
import type { CollectionSummary } from "../gen/commands";
import { setTabsState, tabIndex, tabsState } from "../workbench/tabs_store";
import { setCollectionState } from "./collection_store";
import { refreshedCleanTabs } from "./reconcile";
import { savedTabAs } from "./saved_tabs";

export function applyCollectionList(collections: CollectionSummary[]): void {
  const refreshed = refreshedCleanTabs(tabsState.tabs, collections);
  batch(() => {
    setCollectionState("collections", collections);
    for (const { tabId, item } of refreshed) {
      const at = tabIndex(tabId);
      if (at >= 0) setTabsState("tabs", at, savedTabAs(tabId, item));
    }
  });
}
