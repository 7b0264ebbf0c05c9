// Where each row of a live log stands: row tops as running sums of the row heights, grown
// as rows are appended, moved on from the first row whose height changed, and rebuilt
// when rows leave the front or the filter changes. A log grows on every display frame,
// so placing its rows must cost what was appended, not what is kept (a general virtual
// list places every row anew on each change of the row count).

export class RowPlacement {
  /** tops[i] is the top of row i in pixels; tops[count] is the total height. */
  private tops = new Float64Array(1024);
  count = 0;

  get total(): number {
    return this.tops[this.count];
  }

  top(row: number): number {
    return this.tops[Math.max(0, Math.min(row, this.count))];
  }

  /** Places `count` rows anew. */
  reset(count: number, heightOf: (row: number) => number): void {
    this.count = 0;
    this.append(count, heightOf);
  }

  /** Places the rows from the current count up to `count`. */
  append(count: number, heightOf: (row: number) => number): void {
    if (count + 1 > this.tops.length) {
      let size = this.tops.length;
      while (size < count + 1) size *= 2;
      const grown = new Float64Array(size);
      grown.set(this.tops.subarray(0, this.count + 1));
      this.tops = grown;
    }
    for (let row = this.count; row < count; row++) this.tops[row + 1] = this.tops[row] + heightOf(row);
    this.count = count;
  }

  /** Places again every row after `from`, whose height (or that of a later row) changed. */
  moveFrom(from: number, heightOf: (row: number) => number): void {
    const count = this.count;
    this.count = Math.max(0, Math.min(from, count));
    this.append(count, heightOf);
  }

  /** The row at `offset` pixels from the top: the last row whose top is at or above it. */
  rowAt(offset: number): number {
    let low = 0;
    let high = this.count;
    while (low < high) {
      const mid = (low + high + 1) >> 1;
      if (this.tops[mid] <= offset) low = mid;
      else high = mid - 1;
    }
    return Math.min(low, Math.max(0, this.count - 1));
  }
}
