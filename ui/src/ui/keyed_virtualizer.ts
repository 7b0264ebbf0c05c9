import { createVirtualizer } from "@tanstack/solid-virtual";

/** A virtualizer over a reactive list whose rows are keyed by their own ids: a new list
 *  gives a new key function, so rows are laid out again even when the count stays the
 *  same. `size` is a row's height in px (one for all, or per index). */
export function createKeyedVirtualizer<T>(options: {
  rows: () => readonly T[];
  key: (row: T) => string | number;
  size: number | ((index: number) => number);
  overscan: number;
  scroller: () => HTMLElement | undefined;
}) {
  const size = options.size;
  return createVirtualizer({
    get count() {
      return options.rows().length;
    },
    getScrollElement: () => options.scroller() ?? null,
    get getItemKey() {
      const list = options.rows();
      return (index: number) => {
        const row = list[index];
        return row === undefined ? index : options.key(row);
      };
    },
    estimateSize: typeof size === "number" ? () => size : size,
    overscan: options.overscan,
  });
}
