import { For, Show } from "solid-js";
import { historyState } from "../../workbench/history_store";
import { methodColour, statusColour } from "../../workbench/pills";
import { createNewTab } from "../../workbench/tab_actions";
import { Pill } from "../../ui/Pill";
import { EmptyNote } from "../../ui/EmptyNote";

/** The latest sends as the history search last answered; a click opens the URL in a new tab. */
export function HistorySection() {
  return (
    <Show when={historyState.historySearch.entries.length} fallback={<EmptyNote>Sent requests appear here.</EmptyNote>}>
      <ul class="py-1" data-testid="history-list">
        <For each={historyState.historySearch.entries}>
          {(entry) => (
            <li>
              <button
                class="flex w-full items-center gap-2 px-3 py-1.5 text-left text-sm hover:bg-hover"
                title={entry.url}
                onClick={() => createNewTab({ method: entry.method, url: entry.url })}
              >
                <Pill colour={methodColour(entry.method)} class="w-14 justify-center">{entry.method}</Pill>
                <span class="min-w-0 flex-1 truncate font-mono text-secondary">{entry.url.replace(/^https?:\/\//, "")}</span>
                <Pill colour={statusColour(entry.status_code)}>{entry.status_code}</Pill>
              </button>
            </li>
          )}
        </For>
      </ul>
    </Show>
  );
}
