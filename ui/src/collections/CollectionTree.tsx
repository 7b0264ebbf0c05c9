// The collections tree: one row per shown collection, folder and saved request, only the
// rows in view built. Rows are tree items with their level, position and expanded state,
// so the tree reads the same to assistive technology although only part of it exists.

import { createEffect, createMemo, For, Show } from "solid-js";
import { createKeyedVirtualizer } from "../ui/keyed_virtualizer";
import { EmptyNote } from "../ui/EmptyNote";
import { collectionState } from "./collection_store";
import { sortModeOf } from "./sort_modes";
import { treeRows, type TreeRow } from "./tree";
import { TreeRowView } from "./TreeRowView";

export const ROW_HEIGHT = 28;
const OVERSCAN = 12;

/** The 1-based position of each row among its siblings, and the number of siblings. */
function siblingPositions(rows: TreeRow[]): { pos: number; size: number }[] {
  const out = rows.map(() => ({ pos: 1, size: 1 }));
  // The open sibling group per depth; going up a level closes the deeper ones.
  const open: number[][] = [];
  const groups: number[][] = [];
  rows.forEach((row, i) => {
    open.length = row.depth + 1;
    let group = open[row.depth];
    if (!group) {
      group = open[row.depth] = [];
      groups.push(group);
    }
    group.push(i);
    out[i].pos = group.length;
  });
  for (const group of groups) for (const i of group) out[i].size = group.length;
  return out;
}

export function CollectionTree() {
  const rows = createMemo(() =>
    treeRows(collectionState.collections, {
      sortOf: sortModeOf,
      filter: collectionState.filter,
      expandedEntry: (key) => collectionState.expanded[key],
    }),
  );
  const positions = createMemo(() => siblingPositions(rows()));
  let scroller!: HTMLDivElement;
  const virtualizer = createKeyedVirtualizer({
    rows: rows,
    key: (row) => row.key,
    size: ROW_HEIGHT,
    overscan: OVERSCAN,
    scroller: () => scroller,
  });

  /** The built rows: their keys in order, and where each one sits. */
  const placement = createMemo(() => {
    const list = rows();
    const map = new Map<string, { index: number; start: number }>();
    for (const item of virtualizer.getVirtualItems()) {
      const row = list[item.index];
      if (row) map.set(row.key, { index: item.index, start: item.start });
    }
    return map;
  });
  const visibleKeys = createMemo(() => [...placement().keys()]);

  /** Gives a row the keyboard, bringing it into view first when it is not built. */
  const focusRow = (index: number) => {
    if (index < 0 || index >= rows().length) return;
    const built = () => scroller.querySelector<HTMLElement>(`[data-row-index="${index}"]`);
    const row = built();
    if (row) {
      row.focus();
      row.scrollIntoView({ block: "nearest" });
      return;
    }
    virtualizer.scrollToIndex(index);
    requestAnimationFrame(() => built()?.focus());
  };

  // A row that enters rename mode (a new folder, say) scrolls into view.
  createEffect(() => {
    const key = collectionState.renamingKey;
    if (!key) return;
    const index = rows().findIndex((r) => r.key === key);
    if (index >= 0) virtualizer.scrollToIndex(index);
  });

  return (
    <div ref={scroller} class="min-h-0 flex-1 overflow-auto" data-testid="collection-tree-scroller">
      <Show
        when={rows().length}
        fallback={
          <EmptyNote testId="collections-empty">
            {collectionState.filter.trim() ? "No collection matches this filter." : "No collections yet. Create one with New Collection."}
          </EmptyNote>
        }
      >
        <div role="tree" aria-label="Collections" class="relative" style={{ height: `${virtualizer.getTotalSize()}px` }}>
          {/* Rows are keyed by their tree key, not by position or record, so that a row
              keeps its element (and its rename field or open menu) when the list is
              replaced by an equal one or rows move above it. */}
          <For each={visibleKeys()}>
            {(key) => (
              <Show when={placement().get(key)}>
                {(place) => (
                  <TreeRowView
                    row={rows()[place().index]}
                    index={place().index}
                    top={place().start}
                    height={ROW_HEIGHT}
                    position={positions()[place().index]}
                    focusRow={focusRow}
                  />
                )}
              </Show>
            )}
          </For>
        </div>
      </Show>
    </div>
  );
}
