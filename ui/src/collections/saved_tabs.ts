// Tabs that show saved requests: opening one, replacing a clean tab's content by its
// saved request, and re-keying a tab whose request the engine gave an id of its own.

import { batch } from "solid-js";
import { produce } from "solid-js/store";
import type { SavedRequestItem } from "../gen/commands";
import { closeTab, setActiveTab } from "../workbench/tab_actions";
import { normaliseTab } from "../workbench/tab_defaults";
import { paramsAgreeingWithUrl } from "../workbench/url_params";
import { setTabsState, tabIndex, tabsState } from "../workbench/tabs_store";
import { showsRequest, tabIdForRequest, tabShowingRequest } from "../workbench/tab_identity";
import { moveStream } from "../response/stream/stream_registry";
import { rekeyWebSocket } from "../websocket/ws_session_store";
import { rekeyGraphql } from "../graphql/graphql_store";
import { rekeyLive } from "../live/live_session_store";
import { rekeyGrpc } from "../grpc/grpc_call_store";
import type { TabReconciliation } from "./reconcile";
import { setCollectionState } from "./collection_store";

/** The saved request as a clean tab (its file fields dropped by the normalisation), its
 *  parameter rows showing what its URL holds. It carries what the file held, so that a
 *  save over a file changed since is refused. */
export function savedTab(item: SavedRequestItem) {
  const tab = normaliseTab({ ...item, dirty: false, opened_revision: item.file_revision ?? "" });
  tab.params = paramsAgreeingWithUrl(tab.url, tab.params);
  return tab;
}

/** The saved request as the clean content of the open tab `tabId`, which keeps its id. */
export function savedTabAs(tabId: string, item: SavedRequestItem) {
  return { ...savedTab(item), id: tabId, saved_id: tabId === item.id ? "" : item.id };
}

function replaceTab(tabId: string, item: SavedRequestItem): void {
  const at = tabIndex(tabId);
  if (at >= 0) setTabsState("tabs", at, savedTabAs(tabId, item));
}

/** An open tab of the request (this collection's request of this id) shows the saved
 *  content unless it holds edits; else the request opens as a new clean tab, beside a
 *  namesake of another collection when one is open. Either way it is selected. */
export function openSavedRequestTab(item: SavedRequestItem): void {
  const open = tabShowingRequest(tabsState.tabs, item.collection_id, item.id);
  if (!open) {
    const id = tabIdForRequest(tabsState.tabs, item.collection_id, item.id);
    setTabsState("tabs", (tabs) => [...tabs, savedTabAs(id, item)]);
    setActiveTab(id);
    return;
  }
  if (!open.dirty) replaceTab(open.id, item);
  setActiveTab(open.id);
  // A tab with edits whose file changed since it was opened shows the file's version
  // beside its edits, which stay in the tab.
  if (open.dirty && open.opened_revision && item.file_revision && item.file_revision !== open.opened_revision) {
    setCollectionState("compareTabId", open.id);
  }
}

export function applyReconciliation(plan: TabReconciliation): void {
  batch(() => {
    for (const { tabId, item } of plan.replace) replaceTab(tabId, item);
    for (const { tabId, collectionId } of plan.follow) {
      const at = tabIndex(tabId);
      if (at >= 0) setTabsState("tabs", at, "collection_id", collectionId);
    }
  });
  for (const id of plan.close) closeTab(id);
}

/** The saved request takes the tab's place (or is appended when the tab has closed
 *  meanwhile); any other tab of the same request goes. When the tab's id changed (a new
 *  request's id is the engine's), the tab's response and phase events move to the new id,
 *  its old error is dropped, and the selection follows. */
export function rekeyTab(oldId: string, item: SavedRequestItem): void {
  const wasActive = tabsState.activeTabId === oldId;
  const others = tabsState.tabs.filter((t) => t.id !== oldId && !showsRequest(t, item.collection_id, item.id));
  const newId = tabIdForRequest(others, item.collection_id, item.id);
  batch(() => {
    setTabsState("tabs", (tabs) => {
      const next = tabs.filter((t) => t.id === oldId || !showsRequest(t, item.collection_id, item.id));
      const place = next.findIndex((t) => t.id === oldId);
      if (place < 0) return [...next, savedTabAs(newId, item)];
      return next.map((t, i) => (i === place ? savedTabAs(newId, item) : t));
    });
    if (newId !== oldId) {
      moveStream(oldId, newId);
      rekeyWebSocket(oldId, newId);
      rekeyLive(oldId, newId);
      rekeyGraphql(oldId, newId);
      rekeyGrpc(oldId, newId);
      setTabsState(
        produce((s) => {
          s.responses[newId] = s.responses[oldId];
          s.telemetryEvents[newId] = s.telemetryEvents[oldId];
          if (s.sending[oldId]) s.sending[newId] = s.sending[oldId];
          delete s.responses[oldId];
          delete s.telemetryEvents[oldId];
          delete s.requestErrors[oldId];
          delete s.sending[oldId];
        }),
      );
    }
    if (wasActive || tabsState.activeTabId === newId) setActiveTab(newId);
  });
}
