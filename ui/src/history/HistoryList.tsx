// The history section's body: the statistics line, the comparison banner and the entries
// of the last answer (only the rows in view are built).

import { For, Show } from "solid-js";
import { createKeyedVirtualizer } from "../ui/keyed_virtualizer";
import { EmptyNote } from "../ui/EmptyNote";
import { HistoryEntryRow, entryHeight } from "./HistoryEntryRow";
import { clearHistoryFirstPick, historyFirstPick } from "../response/diff/diff_store";
import { historyState } from "./history_store";
import { emptyHistoryText, historyCompareLabel, statsLine } from "./history_texts";

/** Rows built beyond the visible ones, above and below. */
const OVERSCAN = 8;

export function HistoryList() {
  const entries = () => historyState.historySearch.entries;
  let scroller!: HTMLDivElement;
  // A new answer lays the rows out again even when the count stays the same (an
  // offloaded entry is taller).
  const virtualizer = createKeyedVirtualizer({
    rows: entries,
    key: (entry) => entry.id,
    size: (index) => entryHeight(entries()[index]),
    overscan: OVERSCAN,
    scroller: () => scroller,
  });
  return (
    <div class="flex h-full min-h-0 flex-col">
      <p class="flex items-center gap-2 px-4 py-1.5 text-xs text-muted" data-testid="history-stats">
        <span class="font-semibold text-secondary">FTS5</span>
        <span>{statsLine(historyState.historySearch)}</span>
      </p>
      <Show when={historyFirstPick()}>
        {(chosen) => (
          <div
            class="mx-3 mb-1 flex items-center gap-2 rounded-panel border border-accent bg-tertiary px-3 py-1.5 text-sm"
            title={historyCompareLabel(chosen())}
            data-testid="compare-banner"
          >
            <span class="min-w-0 flex-1 truncate">
              Compare {chosen().method} {chosen().status_code} with… pick another entry
            </span>
            <button class="text-accent hover:underline" onClick={clearHistoryFirstPick}>
              Cancel
            </button>
          </div>
        )}
      </Show>
      {/* The scroller stays mounted, empty or not, so that the list keeps measuring it. */}
      <div ref={scroller} class="min-h-0 flex-1 overflow-auto" data-testid="history-list">
        <Show when={entries().length} fallback={<EmptyNote testId="history-empty">{emptyHistoryText(historyState.historyQuery)}</EmptyNote>}>
          <div class="relative" style={{ height: `${virtualizer.getTotalSize()}px` }}>
            <For each={virtualizer.getVirtualItems()}>
              {(item) => (
                <Show when={entries()[item.index]} keyed>
                  {(entry) => <HistoryEntryRow entry={entry} top={item.start} />}
                </Show>
              )}
            </For>
          </div>
        </Show>
      </div>
    </div>
  );
}
