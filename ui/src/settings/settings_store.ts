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

/** Two targets name the same scope. */
export function sameTarget(a: SettingsTarget, b: SettingsTarget): boolean {
  if (a.kind !== b.kind) return false;
  if (a.kind === "global") return true;
  if (a.collectionId !== (b as typeof a).collectionId) return false;
  return a.kind !== "folder" || a.folderPath === (b as typeof a).folderPath;
}
