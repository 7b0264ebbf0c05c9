// Sending the active tab, cancelling it, and the body and cookie tools around a send.

import { produce, unwrap } from "solid-js/store";
import { commands, type CoreError, type RequestTabState, type StreamMessage } from "../gen/commands";
import { EventChannel } from "../bridge/channel";
import { isDesktop } from "../bridge/host";
import { invoke, toReply } from "../bridge/invoke";
import { loadEnvironments, runHistorySearch } from "./engine_actions";
import { activeTab, setWorkbenchState, tabIndex, workbenchState } from "./state";
import { errorToast, showToast } from "./toasts";
import { asCoreError, type StreamTelemetryEvent } from "./types";
import { updateActiveTabField } from "./tab_actions";

export const BLANK_URL_MESSAGE = "Enter a request URL, e.g. http://localhost:45123/__debug/fast-ok";

function setError(id: string, error: CoreError | null): void {
  setWorkbenchState("requestErrors", id, error);
}

export async function sendActiveRequest(): Promise<void> {
  const tab = activeTab();
  if (!tab || workbenchState.sending[tab.id]) return;
  const id = tab.id;
  if (!tab.url.trim()) {
    setError(id, { kind: "InvalidConfig", message: BLANK_URL_MESSAGE });
    return;
  }
  setWorkbenchState(
    produce((s) => {
      s.sending[id] = true;
      s.requestErrors[id] = null;
      s.telemetryEvents[id] = [];
    }),
  );
  try {
    if (!isDesktop()) {
      setError(id, { kind: "Internal", message: "Requests are sent by the Corvanite desktop app; this page is a design preview." });
      return;
    }
    const snapshot = JSON.parse(JSON.stringify(unwrap(tab))) as RequestTabState;
    const onEvent = new EventChannel<StreamTelemetryEvent>((event) => {
      if (tabIndex(id) < 0) return;
      setWorkbenchState("telemetryEvents", id, (list) => [...(list ?? []), event]);
    });
    // The workbench shows no live stream: its messages are received and dropped.
    const onStream = new EventChannel<StreamMessage>(() => {});
    let reply;
    try {
      reply = await commands.executeHttpRequest(snapshot, onEvent, onStream);
    } catch (e) {
      setError(id, { kind: "Internal", message: e instanceof Error ? e.message : String(e) });
      return;
    }
    if (tabIndex(id) < 0) return;
    if (reply.status === "error") {
      setError(id, asCoreError(reply.error));
      return;
    }
    setWorkbenchState("responses", id, reply.data);
    const scripts = reply.data.scripts as { environment_changed?: boolean } | null;
    if (scripts?.environment_changed) void loadEnvironments();
    void runHistorySearch(workbenchState.historyQuery);
  } finally {
    if (tabIndex(id) < 0) {
      setWorkbenchState(
        produce((s) => {
          delete s.responses[id];
          delete s.requestErrors[id];
          delete s.telemetryEvents[id];
          delete s.sending[id];
        }),
      );
    } else {
      setWorkbenchState("sending", id, false);
    }
  }
}

export async function cancelActiveRequest(): Promise<void> {
  const tab = activeTab();
  if (!tab || !workbenchState.sending[tab.id] || !isDesktop()) return;
  const reply = await commands.cancelHttpRequest(tab.id);
  if (reply.status === "error") errorToast("Could not cancel the request", asCoreError(reply.error));
}

/** Re-indents a JSON body through the engine. */
export async function beautifyActiveBody(field: "body" | "graphql_variables" = "body"): Promise<void> {
  const tab = activeTab();
  if (!tab || !tab[field].trim()) return;
  if (!isDesktop()) {
    showToast({ kind: "info", title: "Beautify", message: "Bodies are formatted by the desktop app." });
    return;
  }
  const reply = await toReply(invoke<{ text: string; valid_json: boolean; error: string | null }>("format_json_body", { text: tab[field] }));
  if (reply.status === "error") {
    errorToast("Beautify failed", asCoreError(reply.error));
    return;
  }
  if (reply.data.text !== tab[field]) updateActiveTabField(field, reply.data.text);
  if (!reply.data.valid_json) {
    showToast({ kind: "warning", title: "Indented, but this is not valid JSON", message: reply.data.error ?? "Check the body for a syntax error." });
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
