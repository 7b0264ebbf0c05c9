// The sort mode of each collection's tree, kept in local storage as one JSON object from
// collection id to mode. Unreadable content counts as no choices; a collection without an
// entry shows its file order.

import { createSignal } from "solid-js";
import type { SortMode } from "./tree";

export const SORT_STORAGE_KEY = "corvanite.sidebar.sort";

const MODES: readonly string[] = ["default", "name-asc", "name-desc", "method"];

/** The stored object, keeping only entries whose value is a known mode. */
export function parseSortModes(text: string | null): Record<string, SortMode> {
  let value: unknown;
  try {
    value = JSON.parse(text ?? "{}");
  } catch {
    return {};
  }
  if (!value || typeof value !== "object" || Array.isArray(value)) return {};
  const out: Record<string, SortMode> = {};
  for (const [id, mode] of Object.entries(value)) if (typeof mode === "string" && MODES.includes(mode)) out[id] = mode as SortMode;
  return out;
}

function readStored(): Record<string, SortMode> {
  try {
    return parseSortModes(localStorage.getItem(SORT_STORAGE_KEY));
  } catch {
    return {};
  }
}

const [modes, setModes] = createSignal<Record<string, SortMode>>(readStored());

export function sortModeOf(collectionId: string): SortMode {
  return modes()[collectionId] ?? "default";
}

export function setSortMode(collectionId: string, mode: SortMode): void {
  const next = { ...modes(), [collectionId]: mode };
  setModes(next);
  try {
    localStorage.setItem(SORT_STORAGE_KEY, JSON.stringify(next));
  } catch {
    /* the choice still holds for this page */
  }
}
