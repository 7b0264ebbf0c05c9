// The history search: the query typed last, the engine's answer to it, and the entry
// chosen as the left side of a comparison.

import { createStore } from "solid-js/store";
import type { HistoryEntryRecord, HistorySearchResult } from "../gen/commands";

export interface HistoryState {
  historyQuery: string;
  historySearch: HistorySearchResult;
  /** At most one entry chosen for comparison. */
  compareChoice: HistoryEntryRecord | null;
}

export const [historyState, setHistoryState] = createStore<HistoryState>({
  historyQuery: "",
  historySearch: { entries: [], total_indexed: 0, elapsed_us: 0 },
  compareChoice: null,
});
