import { arrowKeyTarget } from "../lib/list_keys";
import { createKeyedVirtualizer } from "./keyed_virtualizer";

/** A virtual list of rows keyed by their ids with one selected row: Arrow Up and Down
 *  (arrowKeyTarget) select the row above or below and scroll it into view. `onKey` goes
 *  on the scroller's keydown. */
export function createSelectableList<T extends { id: string }>(options: {
  rows: () => readonly T[];
  size: number;
  overscan: number;
  scroller: () => HTMLElement | undefined;
  selected: () => string | null;
  select: (id: string) => void;
}) {
  const virtualizer = createKeyedVirtualizer({
    rows: options.rows,
    key: (row) => row.id,
    size: options.size,
    overscan: options.overscan,
    scroller: options.scroller,
  });
  const onKey = (e: KeyboardEvent) => {
    const ids = options.rows().map((row) => row.id);
    const target = arrowKeyTarget(ids, options.selected(), e.key);
    if (target === undefined) return;
    e.preventDefault();
    options.select(target);
    virtualizer.scrollToIndex(ids.indexOf(target), { align: "auto" });
  };
  return { virtualizer, onKey };
}
