// The shared diff state: the diff being shown, the two compare pickers, and the history
// entry picked first for a history-to-history comparison.

import { batch, createSignal } from "solid-js";
import type { DiffSource, HistoryEntryRecord } from "../../gen/commands";
import type { RequestTabState } from "../../workbench/tab_types";
import { historyCompareLabel } from "../../history/history_texts";

export type DiffRequest =
  | { kind: "sources"; left: DiffSource; right: DiffSource }
  | { kind: "environments"; tabId: string; tab: RequestTabState; leftEnvId: string; rightEnvId: string };

// Signals, not a store: a request is replaced whole (a store would merge the new
// object into the old one), and opening the same request again must run it again.
const [currentDiffRequest, setCurrentDiffRequest] = createSignal<DiffRequest | null>(null, { equals: false });
/** The tab the compare-responses picker was opened for (the id may be empty). */
const [comparePicker, setComparePicker] = createSignal<{ tabId: string } | null>(null);
/** The tab the environment picker was opened for. */
const [environmentPicker, setEnvironmentPicker] = createSignal<string | null>(null);
const [historyFirstPick, setHistoryFirstPick] = createSignal<HistoryEntryRecord | null>(null);

export { comparePicker, currentDiffRequest, environmentPicker, historyFirstPick };

export function openDiff(request: DiffRequest): void {
  batch(() => {
    setComparePicker(null);
    setEnvironmentPicker(null);
    setCurrentDiffRequest(request);
  });
}

export function closeDiff(): void {
  setCurrentDiffRequest(null);
}

export function openComparePicker(tabId: string): void {
  setComparePicker({ tabId });
}

export function closeComparePicker(): void {
  setComparePicker(null);
}

export function openEnvironmentPicker(tabId: string): void {
  setEnvironmentPicker(tabId);
}

export function closeEnvironmentPicker(): void {
  setEnvironmentPicker(null);
}

export function clearHistoryFirstPick(): void {
  setHistoryFirstPick(null);
}

/** The first entry picked (or picked again) becomes the pick; any other entry opens the
 *  diff with the pick on the left. */
export function compareHistoryEntry(entry: HistoryEntryRecord): void {
  const first = historyFirstPick();
  if (!first || first.id === entry.id) {
    setHistoryFirstPick(entry);
    return;
  }
  batch(() => {
    setHistoryFirstPick(null);
    openDiff({
      kind: "sources",
      left: { kind: "history", entry_id: first.id, label: historyCompareLabel(first) },
      right: { kind: "history", entry_id: entry.id, label: historyCompareLabel(entry) },
    });
  });
}
