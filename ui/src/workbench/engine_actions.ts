// The environment switch, local servers, the bridge's connection and the start-up reads.

import { commands } from "../gen/commands";
import { hostBridge, isDesktop } from "../bridge/host";
import { engineState, setEngineState } from "./engine_store";
import { refreshEngineHealth } from "./engine_health";
import { loadEnvironments } from "../environments/environment_actions";
import { searchHistoryEntries } from "../history/history_actions";
import { loadOAuthTokens } from "./auth_actions";
import { errorToast } from "./toasts";
import { asCoreError } from "./types";
import { networkWithDefaults } from "./tab_defaults";

export async function loadGlobalNetwork(): Promise<void> {
  if (!isDesktop()) return;
  const reply = await commands.getGlobalNetworkSettings();
  if (reply.status === "error") {
    errorToast("Could not load the network settings", asCoreError(reply.error));
    return;
  }
  setEngineState("globalNetwork", networkWithDefaults(reply.data));
}

/** Makes an environment active. The switch shows the engine's active environment
 *  afterwards, whether the engine took the change or refused it. */
export async function switchEnvironment(id: string): Promise<void> {
  if (!isDesktop()) return;
  const reply = await commands.setActiveEnvironment(id);
  if (reply.status === "error") {
    errorToast("Could not switch the environment", asCoreError(reply.error));
    await Promise.all([refreshEngineHealth(), loadEnvironments()]);
    return;
  }
  setEngineState("engineHealth", reply.data);
  await loadEnvironments();
}

export type LocalServerKind = "proxy" | "mock" | "webhook";

export async function toggleLocalServerStatus(kind: LocalServerKind): Promise<void> {
  if (!isDesktop()) return;
  const reply = await commands.toggleLocalServer(kind);
  if (reply.status === "error") {
    errorToast("Local server", asCoreError(reply.error));
    await refreshEngineHealth();
    return;
  }
  setEngineState("engineHealth", reply.data);
}

let followingConnection = false;

/** Keeps the engine's reach in step with the bridge: a closed connection makes the engine
 *  unreachable at once (the status bar says so while the last report stays on screen), and
 *  a connection that opens again after that reads the health anew. Once per page. */
export function followBridgeConnection(): void {
  const bridge = hostBridge();
  if (followingConnection || !bridge?.onConnectionChange) return;
  followingConnection = true;
  bridge.onConnectionChange((open) => {
    if (!open) setEngineState("reach", "unreachable");
    else if (engineState.reach === "unreachable") void refreshEngineHealth();
  });
}

/** The start-up reads of the root layout, run side by side. Each read but the health
 *  one fails quietly when the bridge itself fails: the health read reports that. */
export async function loadStartupState(): Promise<void> {
  followBridgeConnection();
  const quiet = (read: Promise<void>) => read.catch(() => {});
  await Promise.all([refreshEngineHealth(), quiet(loadEnvironments()), quiet(loadGlobalNetwork()), quiet(searchHistoryEntries("")), quiet(loadOAuthTokens())]);
}
