// The history actions: the search (only the newest answer is shown), deleting one entry
// before the engine confirms, clearing everything, and replaying an entry.

import { batch } from "solid-js";
import { commands, type HistoryEntryRecord } from "../gen/commands";
import { confirmAction } from "../bridge/plugins";
import { isDesktop } from "../bridge/host";
import { createNewTab } from "../workbench/tab_actions";
import { errorToast, showToast } from "../workbench/toasts";
import { asCoreError } from "../workbench/types";
import { clearHistoryFirstPick, historyFirstPick } from "../response/diff/diff_store";
import { historyState, setHistoryState } from "./history_store";
import { clearedMessage, clearHistoryMessage } from "./history_texts";

/** Entries one search asks for. */
export const HISTORY_PAGE_SIZE = 50;

/** Grows with every search and every clear: an answer is shown only while its number is
 *  still the newest, so a slow answer for "a" never replaces the one for "abc". */
let requestCounter = 0;

export async function searchHistoryEntries(query: string): Promise<void> {
  setHistoryState("historyQuery", query);
  if (!isDesktop()) return;
  const mine = ++requestCounter;
  const reply = await commands.searchHistory(query, HISTORY_PAGE_SIZE);
  if (mine !== requestCounter) return;
  if (reply.status === "error") {
    errorToast("History search failed", asCoreError(reply.error));
    return;
  }
  setHistoryState("historySearch", reply.data);
}

/** The entry leaves the list at once; the search that follows shows the engine's view,
 *  which brings the entry back only when the engine kept it. */
export async function deleteHistoryEntry(id: string): Promise<void> {
  setHistoryState("historySearch", "entries", (entries) => entries.filter((e) => e.id !== id));
  if (historyFirstPick()?.id === id) clearHistoryFirstPick();
  if (!isDesktop()) return;
  const reply = await commands.deleteHistoryEntry(id);
  if (reply.status === "error") errorToast("Could not delete history entry", asCoreError(reply.error));
  await searchHistoryEntries(historyState.historyQuery);
}

export async function clearAllHistory(): Promise<void> {
  const total = historyState.historySearch.total_indexed;
  if (total === 0 || !isDesktop()) return;
  if (!(await confirmAction("Clear history", clearHistoryMessage(total), "Clear all"))) return;
  requestCounter += 1;
  batch(() => {
    setHistoryState("historyQuery", "");
    setHistoryState("historySearch", "entries", []);
    clearHistoryFirstPick();
  });
  const reply = await commands.clearHistory();
  if (reply.status === "error") errorToast("Could not clear history", asCoreError(reply.error));
  else showToast({ kind: "success", title: "History cleared", message: clearedMessage(reply.data) });
  await searchHistoryEntries("");
}

/** A new HTTP tab with the entry's method and URL; nothing else of the entry. */
export function replayHistoryEntry(entry: HistoryEntryRecord): void {
  createNewTab({ name: `Replay ${entry.method}`, method: entry.method, url: entry.url });
}
