// Which scope and section the settings view shows.

import { createStore } from "solid-js/store";
import { setMainViewMode } from "./shell_actions";

export type SettingsTarget =
  | { kind: "global" }
  | { kind: "collection"; collectionId: string }
  | { kind: "folder"; collectionId: string; folderPath: string };

export type SettingsSection = "network" | "auth";

export const [settingsState, setSettingsState] = createStore<{ settingsTarget: SettingsTarget; settingsSection: SettingsSection }>({
  settingsTarget: { kind: "global" },
  settingsSection: "network",
});

/** Shows the settings view on a scope; the global scope always shows its network. */
export function openSettings(target: SettingsTarget, section: SettingsSection = "network"): void {
  setSettingsState({ settingsTarget: target, settingsSection: target.kind === "global" ? "network" : section });
  setMainViewMode("settings");
}
