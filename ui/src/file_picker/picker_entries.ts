// What the picker shows of a listed folder: the entries the chosen filter lets through,
// and how each is described.

import type { DialogFilter } from "../bridge/plugins";
import type { DirectoryEntry } from "../gen/commands";
import { formatBytes } from "../lib/format";

/** What the picker is for: files to open, a folder to open, or a file to save. */
export type PickerMode = "open-files" | "open-folder" | "save";

/** Whether a file name passes a filter: "*" passes every name, any other extension a name
 *  that ends in "." and it, letter case aside. No filter passes everything. */
export function passesFilter(name: string, filter: DialogFilter | undefined): boolean {
  if (!filter) return true;
  const lower = name.toLowerCase();
  return filter.extensions.some((ext) => ext === "*" || lower.endsWith(`.${ext.toLowerCase()}`));
}

/** The entries shown: every folder; the files that pass the filter, except when choosing
 *  a folder, which shows folders only. The engine's order (folders first) is kept. */
export function visibleEntries(entries: readonly DirectoryEntry[], mode: PickerMode, filter: DialogFilter | undefined): DirectoryEntry[] {
  return entries.filter((e) => e.kind === "folder" || (mode !== "open-folder" && passesFilter(e.name, filter)));
}

/** The filter select's text for one filter: its name and its patterns. */
export function filterLabel(filter: DialogFilter): string {
  const patterns = filter.extensions.map((ext) => (ext === "*" ? "*" : `*.${ext}`));
  return `${filter.name} (${patterns.join(", ")})`;
}

/** The size column: a file's size, nothing for a folder or a broken link. */
export function sizeText(entry: DirectoryEntry): string {
  return entry.kind === "file" && !entry.broken_link ? formatBytes(entry.size) : "";
}

/** The modified column in the page's locale, or nothing when the engine had no time. */
export function modifiedText(entry: DirectoryEntry, locale?: string): string {
  if (!entry.modified) return "";
  const at = new Date(entry.modified);
  return Number.isNaN(at.getTime()) ? "" : at.toLocaleString(locale, { dateStyle: "medium", timeStyle: "short" });
}
