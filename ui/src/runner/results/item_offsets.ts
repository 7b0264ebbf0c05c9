// Where each item of a list of fixed-height items starts, for a virtual list that grows by
// appends: the starts of a list extended in place are added for its new items only, so a
// batch of rows costs its own items however long the list is; a new list is laid out
// again. Which items meet the view is a binary search.

export class ItemOffsets<L extends { readonly length: number }> {
  private list: L | null = null;
  /** starts[i] is where item i starts; starts[count] is the total height. */
  private starts = new Float64Array(1);
  private count = 0;

  /** `heightOf(items, i)` is the height of item i of a list. */
  constructor(private readonly heightOf: (items: L, index: number) => number) {}

  /** Lays out `items`: only those past the laid-out ones when it is the same list, grown. */
  update(items: L): void {
    if (items !== this.list || items.length < this.count) {
      this.list = items;
      this.count = 0;
    }
    const n = items.length;
    if (this.starts.length < n + 1) {
      const grown = new Float64Array(Math.max(n + 1, this.starts.length * 2));
      grown.set(this.starts.subarray(0, this.count + 1));
      this.starts = grown;
    }
    for (let i = this.count; i < n; i++) this.starts[i + 1] = this.starts[i] + this.heightOf(items, i);
    this.count = n;
  }

  get length(): number {
    return this.count;
  }

  get total(): number {
    return this.starts[this.count];
  }

  start(index: number): number {
    return this.starts[Math.max(0, Math.min(index, this.count))];
  }

  /** The items that meet [top, top + height), with `overscan` more on each side, as
   *  [first, end) with `end` exclusive. */
  range(top: number, height: number, overscan: number): [number, number] {
    if (this.count === 0) return [0, 0];
    // The last item that starts at or above `top`, then the first that starts at or below the bottom.
    const first = this.lastStartingAtOrBefore(Math.max(0, top));
    let end = this.lastStartingAtOrBefore(Math.max(top, top + height - 1)) + 1;
    if (height <= 0) end = first + 1;
    return [Math.max(0, first - overscan), Math.min(this.count, end + overscan)];
  }

  private lastStartingAtOrBefore(offset: number): number {
    let low = 0;
    let high = this.count - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (this.starts[middle] <= offset) low = middle;
      else high = middle - 1;
    }
    return low;
  }
}
