// Files dropped on the import dialog. A browser (and the desktop window's web view)
// hands the page a dropped file's contents, never its path, while the import reads
// paths: each file's text goes to the engine, which keeps a private copy under its data
// folder and answers the copy's path (keep_dropped_file). The copy keeps the file's name,
// so the list and the preview show the name that was dropped.

import { commands } from "../gen/commands";
import { asCoreError } from "../workbench/types";

/** Largest file taken from a drop, as the engine's limit: 32 MiB. */
export const MAX_DROPPED_FILE_BYTES = 32 * 1024 * 1024;

/** What a drop hands over: the paths of the copies, and one line per file not taken. */
export interface DroppedFiles {
  paths: string[];
  errors: string[];
}

/** A dropped item as the page sees it: a file, or a folder (which has no contents). */
export interface DroppedItem {
  name: string;
  size: number;
  isFolder: boolean;
  text(): Promise<string>;
}

/** The items of a drop event's data: folders are told apart by their entry. */
export function droppedItems(data: DataTransfer | null): DroppedItem[] {
  if (!data) return [];
  const out: DroppedItem[] = [];
  const items = Array.from(data.items ?? []);
  items.forEach((item) => {
    if (item.kind !== "file") return;
    const file = item.getAsFile();
    if (!file) return;
    const isFolder = item.webkitGetAsEntry?.()?.isDirectory ?? false;
    out.push({ name: file.name, size: file.size, isFolder, text: () => file.text() });
  });
  return out;
}

/** Whether a drag carries files, so that the drop target takes it. */
export function dragHasFiles(data: DataTransfer | null): boolean {
  return Array.from(data?.types ?? []).includes("Files");
}

/** Keeps each dropped file through the engine, in the order dropped. Folders and files
 *  above the limit are not sent; an engine error names its file. */
export async function keepDroppedFiles(items: readonly DroppedItem[]): Promise<DroppedFiles> {
  const result: DroppedFiles = { paths: [], errors: [] };
  for (const item of items) {
    if (item.isFolder) {
      result.errors.push(`${item.name} is a folder: choose a Bruno collection folder with "Bruno folder…"`);
      continue;
    }
    if (item.size > MAX_DROPPED_FILE_BYTES) {
      result.errors.push(`${item.name} is larger than 32 MiB: choose it with "Choose files…"`);
      continue;
    }
    let text: string;
    try {
      text = await item.text();
    } catch (e) {
      result.errors.push(`${item.name} could not be read: ${e instanceof Error ? e.message : String(e)}`);
      continue;
    }
    const reply = await commands.keepDroppedFile(item.name, text);
    if (reply.status === "ok") result.paths.push(reply.data);
    else result.errors.push(asCoreError(reply.error).message);
  }
  return result;
}
