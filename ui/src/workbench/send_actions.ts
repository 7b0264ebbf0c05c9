// Sending the active tab, cancelling it, and the body and cookie tools around a send.

import { produce, unwrap } from "solid-js/store";
import { commands, type CoreError, type StreamMessage } from "../gen/commands";
import { EventChannel } from "../bridge/channel";
import { isDesktop } from "../bridge/host";
import { loadEnvironments } from "../environments/environment_actions";
import { searchHistoryEntries } from "../history/history_actions";
import { historyState } from "../history/history_store";
import { dropStream, finishStreamLater, routeStreamMessage } from "../response/stream/stream_registry";
import { savedTab } from "../collections/saved_tabs";
import { savedRequestById } from "../chaining/saved_requests";
import { dropTabEntries } from "./tab_actions";
import { connectOrSendActiveWebSocket } from "./websocket_actions";
import { sendsAsSubscription, subscribeActiveGraphql } from "../graphql/graphql_actions";
import { connectOrSendActiveLive } from "./live_actions";
import { invokeOrSendActiveGrpc } from "./grpc_actions";
import { engineTab, requestIdOf, tabShowingRequest } from "./tab_identity";
import { activeTab, setTabsState, tabIndex, tabsState } from "./tabs_store";
import { errorToast, showToast } from "./toasts";
import { asCoreError, type StreamTelemetryEvent } from "./types";

export const BLANK_URL_MESSAGE = "Enter a request URL, e.g. http://localhost:45123/__debug/fast-ok";

/** Shown when a send is asked for while no engine can be reached. */
export const NO_ENGINE_MESSAGE = "Requests are sent by the Corvanite engine, which this page cannot reach.";

function setError(id: string, error: CoreError | null): void {
  setTabsState("requestErrors", id, error);
}

export async function sendActiveRequest(): Promise<void> {
  const tab = activeTab();
  if (!tab || tabsState.sending[tab.id]) return;
  if (tab.protocol === "websocket") {
    await connectOrSendActiveWebSocket();
    return;
  }
  if (tab.protocol === "graphql" && sendsAsSubscription(tab.id)) {
    await subscribeActiveGraphql();
    return;
  }
  if (tab.protocol === "mqtt" || tab.protocol === "socketio") {
    await connectOrSendActiveLive();
    return;
  }
  if (tab.protocol === "grpc") {
    await invokeOrSendActiveGrpc();
    return;
  }
  const id = tab.id;
  if (!tab.url.trim()) {
    setError(id, { kind: "InvalidConfig", message: BLANK_URL_MESSAGE });
    return;
  }
  dropStream(id);
  setTabsState(
    produce((s) => {
      s.sending[id] = true;
      s.requestErrors[id] = null;
      s.telemetryEvents[id] = [];
    }),
  );
  try {
    if (!isDesktop()) {
      setError(id, { kind: "Internal", message: NO_ENGINE_MESSAGE });
      return;
    }
    const snapshot = engineTab(structuredClone(unwrap(tab)));
    const onEvent = new EventChannel<StreamTelemetryEvent>((event) => {
      if (tabIndex(id) < 0) return;
      setTabsState("telemetryEvents", id, (list) => [...(list ?? []), event]);
    });
    const onStream = new EventChannel<StreamMessage>((message) => routeStreamMessage(id, message));
    let reply;
    try {
      reply = await commands.executeHttpRequest(snapshot, onEvent, onStream);
    } catch (e) {
      const message = e instanceof Error ? e.message : String(e);
      finishStreamLater(id, "error", message);
      setError(id, { kind: "Internal", message });
      return;
    }
    if (reply.status === "error") {
      const error = asCoreError(reply.error);
      finishStreamLater(id, error.kind === "Cancelled" ? "cancelled" : "error", error.message);
      if (tabIndex(id) < 0) return;
      setError(id, error);
      return;
    }
    finishStreamLater(id, "error", "Request ended");
    if (tabIndex(id) < 0) return;
    setTabsState("responses", id, reply.data);
    if (reply.data.scripts?.environment_changed) void loadEnvironments();
    void searchHistoryEntries(historyState.historyQuery);
  } finally {
    if (tabIndex(id) < 0) dropTabEntries(id);
    else setTabsState("sending", id, false);
  }
}

/** Sends a saved request as it is saved (not as any open tab holds it) so that its
 *  response is recorded for the values chained from it: the request the id names from the
 *  collection `collectionId` (the chaining tab's), as that tab's send reads it. An open,
 *  idle tab of that request shows the new response. False when the request is not saved
 *  or the send failed (the failure is raised as a toast). */
export async function runSavedRequestById(id: string, collectionId?: string | null): Promise<boolean> {
  const item = savedRequestById(id, collectionId);
  if (!item) return false;
  if (!isDesktop()) {
    errorToast(`'${item.name}' failed`, NO_ENGINE_MESSAGE);
    return false;
  }
  let reply;
  try {
    const ignored = new EventChannel<unknown>(() => {});
    reply = await commands.executeHttpRequest(savedTab(item), ignored as EventChannel<StreamTelemetryEvent>, ignored as EventChannel<StreamMessage>);
  } catch (e) {
    errorToast(`'${item.name}' failed`, e instanceof Error ? e.message : String(e));
    return false;
  }
  if (reply.status === "error") {
    errorToast(`'${item.name}' failed`, asCoreError(reply.error));
    return false;
  }
  // Only a tab of this request of this collection: a namesake of another collection is
  // another request.
  const open = tabShowingRequest(tabsState.tabs, item.collection_id, item.id);
  if (open && !tabsState.sending[open.id]) setTabsState("responses", open.id, reply.data);
  void searchHistoryEntries(historyState.historyQuery);
  return true;
}

export async function cancelActiveRequest(): Promise<void> {
  const tab = activeTab();
  if (!tab || !tabsState.sending[tab.id] || !isDesktop()) return;
  const reply = await commands.cancelHttpRequest(requestIdOf(tab));
  if (reply.status === "error") errorToast("Could not cancel the request", asCoreError(reply.error));
}

/** Re-indenting a JSON body needs an engine command this engine does not offer. */
/** Longest body the page lays out by itself when no engine answers (256 × 1024 characters). */
const LOCAL_BEAUTIFY_LIMIT = 262_144;

/** The engine re-indents the body (templates and comments kept); without an engine the page
 *  re-indents plain JSON itself. The text is written back only when it changed; a body
 *  that is not valid JSON raises a warning, and one too large to lay out says so. */
export async function beautifyActiveBody(field: "body" | "graphql_variables" = "body"): Promise<void> {
  const tab = activeTab();
  if (!tab || !tab[field].trim()) return;
  const id = tab.id;
  const original = tab[field];
  let formatted: { text: string; valid_json: boolean; error: string | null };
  if (isDesktop()) {
    const reply = await commands.formatJsonBody(original);
    if (reply.status === "error") {
      errorToast("Beautify failed", asCoreError(reply.error));
      return;
    }
    formatted = reply.data;
  } else {
    if (original.length > LOCAL_BEAUTIFY_LIMIT) {
      showToast({ kind: "info", title: "Beautify", message: "Large bodies are formatted by the desktop app." });
      return;
    }
    try {
      formatted = { text: JSON.stringify(JSON.parse(original), null, 2), valid_json: true, error: null };
    } catch (e) {
      formatted = { text: original, valid_json: false, error: e instanceof Error ? e.message : String(e) };
    }
  }
  const index = tabIndex(id);
  // The tab may have been edited or closed meanwhile: only the text that was formatted is replaced.
  if (index >= 0 && formatted.text !== original && tabsState.tabs[index][field] === original) {
    setTabsState("tabs", index, produce((t) => {
      t[field] = formatted.text;
      t.dirty = true;
    }));
  }
  if (!formatted.valid_json) {
    showToast({
      kind: "warning",
      title: "Indented, but this is not valid JSON",
      message: formatted.error ?? "Check the body for a syntax error.",
    });
  } else if (formatted.error) {
    // Valid JSON whose layout the engine left out (too large): the body stays as it was.
    showToast({ kind: "info", title: "Beautify", message: formatted.error });
  }
}

export async function clearCookieJar(): Promise<void> {
  if (!isDesktop()) return;
  const reply = await commands.clearCookies();
  if (reply.status === "error") {
    errorToast("Could not clear the cookie jar", asCoreError(reply.error));
    return;
  }
  showToast({ kind: "info", title: "Cookie Jar Cleared", message: "All stored cookies were removed." });
}
