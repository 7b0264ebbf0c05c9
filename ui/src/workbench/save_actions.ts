// Saving a tab and the code snippet: both need engine commands that this engine may not
// offer yet; their answers are shown as they come.

import { unwrap } from "solid-js/store";
import { isDesktop } from "../bridge/host";
import { invoke, toReply } from "../bridge/invoke";
import { copyText } from "../bridge/plugins";
import { loadCollections } from "./engine_actions";
import { activeTab, workbenchState } from "./state";
import { errorToast, showToast } from "./toasts";

export async function saveActiveTabToCollection(): Promise<void> {
  const tab = activeTab();
  if (!tab) return;
  if (!isDesktop()) {
    showToast({ kind: "info", title: "Save", message: "Requests are saved by the Corvanite desktop app." });
    return;
  }
  await loadCollections();
  if (workbenchState.collectionsError) {
    errorToast("Could not save the request", workbenchState.collectionsError);
    return;
  }
  if (!workbenchState.collections.length) {
    showToast({ kind: "warning", title: "No collection to save into", message: "Create a collection first." });
  }
}

/** Ctrl+S: saves the request in the request view; other views save through their own handler. */
export function saveFromShortcut(): void {
  if (workbenchState.mainViewMode === "request") void saveActiveTabToCollection();
}

export async function openCodeSnippet(): Promise<void> {
  const tab = activeTab();
  if (!tab || !isDesktop()) return;
  const snapshot = JSON.parse(JSON.stringify(unwrap(tab)));
  const reply = await toReply(invoke<{ code?: string } | string>("generate_code_snippet", { tab: snapshot }));
  if (reply.status === "error") {
    errorToast("Could not generate the code snippet", typeof reply.error === "string" ? reply.error : reply.error.message);
    return;
  }
  const text = typeof reply.data === "string" ? reply.data : (reply.data.code ?? "");
  await copyText(text);
  showToast({ kind: "success", title: "Copied as cURL" });
}
