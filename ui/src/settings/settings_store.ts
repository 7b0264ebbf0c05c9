// Which scope and section the settings view shows.

import { createStore } from "solid-js/store";

export type SettingsTarget =
  | { kind: "global" }
  | { kind: "collection"; collectionId: string }
  | { kind: "folder"; collectionId: string; folderPath: string };

export type SettingsSection = "network" | "auth";

export const [settingsState, setSettingsState] = createStore<{ settingsTarget: SettingsTarget; settingsSection: SettingsSection }>({
  settingsTarget: { kind: "global" },
  settingsSection: "network",
});

