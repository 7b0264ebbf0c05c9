// The history search: the query typed last and the engine's answer to it. The entry
// picked for a comparison belongs to the diff state.

import { createStore } from "solid-js/store";
import type { HistorySearchResult } from "../gen/commands";

export interface HistoryState {
  historyQuery: string;
  historySearch: HistorySearchResult;
}

export const [historyState, setHistoryState] = createStore<HistoryState>({
  historyQuery: "",
  historySearch: { entries: [], total_indexed: 0, elapsed_us: 0 },
});
