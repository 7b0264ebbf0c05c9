import { Show } from "solid-js";
import { MoreHorizontal } from "lucide-solid";
import type { HistoryEntryRecord } from "../gen/commands";
import { copyThroughPage } from "../bridge/plugins";
import type { MenuItem } from "../shell/ContextMenu";
import { methodColour, statusColour } from "../workbench/pills";
import { showToast } from "../workbench/toasts";
import { MenuButton } from "../ui/MenuButton";
import { Pill } from "../ui/Pill";
import { compareHistoryEntry, historyFirstPick } from "../response/diff/diff_store";
import { deleteHistoryEntry, replayHistoryEntry } from "./history_actions";
import { offloadedNote } from "./history_texts";

/** Row heights in px: one line, or two with the offloaded note. */
const ROW_HEIGHT = 36;
const OFFLOADED_ROW_HEIGHT = 54;

export function entryHeight(entry: HistoryEntryRecord | undefined): number {
  return entry?.is_offloaded ? OFFLOADED_ROW_HEIGHT : ROW_HEIGHT;
}

function entryMenu(entry: HistoryEntryRecord): MenuItem[] {
  const chosen = historyFirstPick();
  const items: MenuItem[] = [{ label: "Open in new tab", run: () => replayHistoryEntry(entry) }];
  if (!chosen) items.push({ label: "Select for compare", run: () => compareHistoryEntry(entry) });
  else if (chosen.id === entry.id) items.push({ label: "Selected for compare", disabled: true, run: () => {} });
  else items.push({ label: "Compare with selected", run: () => compareHistoryEntry(entry) });
  items.push(
    { label: "Copy URL", run: () => void copyThroughPage(entry.url).then(() => showToast({ kind: "info", title: "Copied URL", message: entry.url })) },
    { separator: true },
    { label: "Delete", danger: true, run: () => void deleteHistoryEntry(entry.id) },
  );
  return items;
}

export function HistoryEntryRow(props: { entry: HistoryEntryRecord; top: number }) {
  const e = props.entry;
  const chosen = () => historyFirstPick()?.id === e.id;
  return (
    <div
      class="group absolute inset-x-0 flex items-start px-2"
      style={{ top: `${props.top}px`, height: `${entryHeight(e)}px` }}
      data-testid="history-entry"
      data-entry-id={e.id}
    >
      <button
        class="flex h-full min-w-0 flex-1 flex-col justify-center gap-0.5 rounded-md px-2 text-left hover:bg-hover"
        classList={{ "outline outline-1 -outline-offset-1 outline-accent": chosen() }}
        title="Open in a new tab"
        onClick={() => replayHistoryEntry(e)}
      >
        <span class="flex w-full min-w-0 items-center gap-2">
          <Pill colour={methodColour(e.method)} class="w-14 shrink-0 justify-center">{e.method}</Pill>
          <span class="min-w-0 flex-1 truncate font-mono text-sm text-secondary" data-testid="history-url">
            {e.url}
          </span>
          <Pill colour={statusColour(e.status_code)}>{e.status_code}</Pill>
        </span>
        <Show when={e.is_offloaded}>
          <span class="truncate pl-16 text-xs text-muted">{offloadedNote(e)}</span>
        </Show>
      </button>
      {/* Over the row's right end while hovered or focused, so the URL keeps the width. */}
      <span class="absolute right-3 top-1 flex h-7 items-center rounded-md bg-elevated opacity-0 shadow-raised focus-within:opacity-100 group-hover:opacity-100 has-[[data-expanded]]:opacity-100">
        <MenuButton label="History entry actions" items={entryMenu(e)}>
          <MoreHorizontal size={14} />
        </MenuButton>
      </span>
    </div>
  );
}
