// Engine health, environments, local servers, history: the store's engine reads.

import { commands } from "../gen/commands";
import { isDesktop } from "../bridge/host";
import { invoke, toReply } from "../bridge/invoke";
import { setWorkbenchState, workbenchState, type CollectionSummary } from "./state";
import { errorToast } from "./toasts";
import { asCoreError } from "./types";

export async function refreshEngineHealth(): Promise<void> {
  if (!isDesktop()) return;
  const reply = await commands.getEngineHealth();
  if (reply.status === "ok") setWorkbenchState("engineHealth", reply.data);
}

export async function loadEnvironments(): Promise<void> {
  if (!isDesktop()) return;
  const reply = await commands.listEnvironmentDetails();
  if (reply.status === "error") {
    errorToast("Could not load the environments", asCoreError(reply.error));
    return;
  }
  setWorkbenchState("environmentDetails", reply.data);
}

export async function loadGlobalNetwork(): Promise<void> {
  if (!isDesktop()) return;
  const reply = await commands.getGlobalNetworkSettings();
  if (reply.status === "error") {
    errorToast("Could not load the network settings", asCoreError(reply.error));
    return;
  }
  setWorkbenchState("globalNetwork", reply.data);
}

let historySeq = 0;

/** Runs the history search; an answer overtaken by a later search is dropped. */
export async function runHistorySearch(query: string): Promise<void> {
  if (!isDesktop()) return;
  const seq = ++historySeq;
  const reply = await commands.searchHistory(query, 200);
  if (seq !== historySeq) return;
  if (reply.status === "error") {
    errorToast("History search failed", asCoreError(reply.error));
    return;
  }
  setWorkbenchState("historySearch", reply.data);
}

/** The collection list; its command may not be in this engine yet, and then the
 *  sidebar shows the engine's answer. */
export async function loadCollections(): Promise<void> {
  if (!isDesktop()) return;
  const reply = await toReply(invoke<CollectionSummary[]>("list_collections"));
  if (reply.status === "error") {
    setWorkbenchState("collectionsError", asCoreError(reply.error).message);
    return;
  }
  setWorkbenchState({ collectionsError: null });
  if (reply.data.length) setWorkbenchState("collections", reply.data);
}

/** Makes an environment active. The switch shows the engine's active environment
 *  afterwards, whether the engine took the change or refused it. */
export async function switchEnvironment(id: string): Promise<void> {
  if (!isDesktop()) {
    markActive(id);
    return;
  }
  const reply = await commands.setActiveEnvironment(id);
  if (reply.status === "error") {
    errorToast("Could not switch the environment", asCoreError(reply.error));
    await Promise.all([refreshEngineHealth(), loadEnvironments()]);
    return;
  }
  setWorkbenchState("engineHealth", reply.data);
  await loadEnvironments();
}

function markActive(id: string): void {
  setWorkbenchState("environmentDetails", () => true, "is_active", false);
  setWorkbenchState("environmentDetails", (e) => e.id === id, "is_active", true);
  setWorkbenchState("engineHealth", "environments", () => true, "is_active", false);
  setWorkbenchState("engineHealth", "environments", (e) => e.id === id, "is_active", true);
  const summary = workbenchState.engineHealth.environments.find((e) => e.id === id);
  setWorkbenchState("engineHealth", "active_environment", summary ? { ...summary } : null);
}

export type LocalServerKind = "proxy" | "mock" | "webhook";

export async function toggleLocalServerStatus(kind: LocalServerKind): Promise<void> {
  if (!isDesktop()) {
    const key = kind === "proxy" ? "proxy_server" : kind === "mock" ? "mock_server" : "webhook_server";
    setWorkbenchState("engineHealth", key, "running", (r) => !r);
    return;
  }
  const reply = await commands.toggleLocalServer(kind);
  if (reply.status === "error") {
    errorToast("Local server", asCoreError(reply.error));
    await refreshEngineHealth();
    return;
  }
  setWorkbenchState("engineHealth", reply.data);
}

/** The start-up reads of the root layout, run side by side. */
export function loadStartupState(): void {
  void refreshEngineHealth();
  void loadEnvironments();
  void loadGlobalNetwork();
  void loadCollections();
  void runHistorySearch("");
}
