// Opening the settings view, and saving the network settings and auth of a scope.

import { commands, type AuthConfig } from "../gen/commands";
import type { NetworkSettings } from "../workbench/tab_types";
import { isDesktop } from "../bridge/host";
import { runCollectionOperation, whole } from "../collections/collection_actions";
import { setEngineState } from "../workbench/engine_store";
import { setMainViewMode } from "../workbench/shell_actions";
import { networkDefaults, networkWithDefaults } from "../workbench/tab_defaults";
import { errorToast, showToast } from "../workbench/toasts";
import { asCoreError } from "../workbench/types";
import { plainCopy as plain } from "./settings_scope";
import { setSettingsState, type SettingsSection, type SettingsTarget } from "./settings_store";

/** Shows the settings view on a scope; the global scope always shows its network. */
export function openSettings(target: SettingsTarget, section: SettingsSection = "network"): void {
  setSettingsState({ settingsTarget: { ...target }, settingsSection: target.kind === "global" ? "network" : section });
  setMainViewMode("settings");
}

export function setSettingsSection(section: SettingsSection): void {
  setSettingsState("settingsSection", section);
}


const INHERIT_NOTE: Record<"collection" | "folder", string> = {
  collection: "Requests and folders in this collection that inherit will use them.",
  folder: "Requests and sub-folders in this folder that inherit will use them.",
};

/** Saves a scope's network settings; null means inherit (for the global scope: the
 *  defaults). True when the engine took them. */
export async function saveScopeNetwork(target: SettingsTarget, settings: NetworkSettings | null): Promise<boolean> {
  if (target.kind === "global") {
    const chosen = plain(settings) ?? networkDefaults();
    if (!isDesktop()) {
      setEngineState("globalNetwork", { ...networkDefaults(), ...chosen });
      return true;
    }
    const reply = await commands.setGlobalNetworkSettings(chosen);
    if (reply.status === "error") {
      errorToast("Global settings not saved", asCoreError(reply.error));
      return false;
    }
    setEngineState("globalNetwork", networkWithDefaults(reply.data));
    showToast({ kind: "success", title: "Global network settings saved", message: "Used by every request that inherits." });
    return true;
  }
  const network = plain(settings);
  const done =
    target.kind === "collection"
      ? await runCollectionOperation("Collection settings", () => commands.setCollectionNetwork(target.collectionId, network), whole)
      : await runCollectionOperation("Folder settings", () => commands.setFolderNetwork(target.collectionId, target.folderPath, network), whole);
  if (done === null) return false;
  showToast({
    kind: "success",
    title: network ? "Network settings saved" : "Now inheriting network settings",
    message: INHERIT_NOTE[target.kind],
  });
  return true;
}

/** Saves a collection's or folder's auth; an auth of type "inherit" goes as null, which
 *  a folder reads as inherit and a collection as no auth. True when the engine took it. */
export async function saveScopeAuth(target: SettingsTarget, auth: AuthConfig | null): Promise<boolean> {
  if (target.kind === "global") return false;
  const sent = auth && auth.type !== "inherit" ? plain(auth) : null;
  const done =
    target.kind === "collection"
      ? await runCollectionOperation("Collection auth", () => commands.setCollectionAuth(target.collectionId, sent), whole)
      : await runCollectionOperation("Folder auth", () => commands.setFolderAuth(target.collectionId, target.folderPath, sent), whole);
  if (done === null) return false;
  showToast({
    kind: "success",
    title: sent ? "Auth saved" : target.kind === "folder" ? "Now inheriting auth" : "Auth removed",
    message: sent
      ? "Secrets are stored in the OS keychain; the YAML/TOML file only holds $keychain references."
      : "Requests that inherit auth will look further up the tree.",
  });
  return true;
}
