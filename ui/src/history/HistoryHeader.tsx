// The history section's header action and filter row.

import { Trash2 } from "lucide-solid";
import { clearAllHistory, searchHistoryEntries } from "./history_actions";
import { historyState } from "./history_store";

export function ClearHistoryButton() {
  return (
    <button
      class="icon-btn !h-6 !w-6 hover:!text-error disabled:pointer-events-none disabled:opacity-40"
      aria-label="Clear all history"
      title="Clear History…"
      disabled={historyState.historySearch.total_indexed === 0}
      onClick={() => void clearAllHistory()}
    >
      <Trash2 size={14} />
    </button>
  );
}

export function HistoryFilter() {
  return (
    <div class="border-b border-subtle px-3 py-2">
      <input
        class="field !h-8 w-full text-md"
        placeholder="Filter history (FTS5)..."
        aria-label="Search History via SQLite FTS5"
        spellcheck={false}
        value={historyState.historyQuery}
        onInput={(e) => void searchHistoryEntries(e.currentTarget.value)}
      />
    </div>
  );
}
