// Tabs that show saved requests: opening one, replacing a clean tab's content by its
// saved request, and re-keying a tab whose request the engine gave an id of its own.

import { batch } from "solid-js";
import { produce } from "solid-js/store";
import type { SavedRequestItem } from "../gen/commands";
import { closeTab, setActiveTab } from "../workbench/tab_actions";
import { normaliseTab } from "../workbench/tab_defaults";
import { paramsAgreeingWithUrl } from "../workbench/url_params";
import { setTabsState, tabIndex, tabsState } from "../workbench/tabs_store";
import { moveStream } from "../response/stream/stream_registry";
import { rekeyWebSocket } from "../websocket/ws_session_store";
import { rekeyGraphql } from "../graphql/graphql_store";
import { rekeyLive } from "../live/live_session_store";
import { rekeyGrpc } from "../grpc/grpc_call_store";
import type { TabReconciliation } from "./reconcile";

/** The saved request as a clean tab (its file fields dropped by the normalisation), its
 *  parameter rows showing what its URL holds. It carries what the file held, so that a
 *  save over a file changed since is refused. */
export function savedTab(item: SavedRequestItem) {
  const tab = normaliseTab({ ...item, dirty: false, opened_revision: item.file_revision ?? "" });
  tab.params = paramsAgreeingWithUrl(tab.url, tab.params);
  return tab;
}

function replaceTab(tabId: string, item: SavedRequestItem): void {
  const at = tabIndex(tabId);
  if (at >= 0) setTabsState("tabs", at, savedTab(item));
}

/** An open tab of the request shows the saved content unless it holds edits; else the
 *  request opens as a new clean tab. Either way it is selected. */
export function openSavedRequestTab(item: SavedRequestItem): void {
  const open = tabsState.tabs.find((t) => t.id === item.id);
  if (!open) setTabsState("tabs", (tabs) => [...tabs, savedTab(item)]);
  else if (!open.dirty) replaceTab(item.id, item);
  setActiveTab(item.id);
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
 *  meanwhile); any other tab with the saved id goes. When the id changed, the tab's
 *  response and phase events move to the new id, its old error is dropped, and the
 *  selection follows. */
export function rekeyTab(oldId: string, item: SavedRequestItem): void {
  const newId = item.id;
  const wasActive = tabsState.activeTabId === oldId;
  batch(() => {
    setTabsState("tabs", (tabs) => {
      const at = tabs.findIndex((t) => t.id === oldId);
      const next = tabs.filter((t, i) => t.id !== newId || i === at);
      const place = next.findIndex((t) => t.id === oldId);
      if (place < 0) return [...next, savedTab(item)];
      return next.map((t, i) => (i === place ? savedTab(item) : t));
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
