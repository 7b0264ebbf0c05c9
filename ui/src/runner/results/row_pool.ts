// The row elements of a virtual list, kept and shown again as it scrolls: a row is made for
// one kind of item and, once out of the range, shows the next item of its kind that enters
// it, its content changed in place. Making and dropping every row that enters and leaves
// is what a fast scroll cannot afford (each frame's new elements, then their garbage).
//
// The rows in the document stay in the order of their items, which is the order they are
// seen in, so Tab and Shift+Tab go from row to row as on the screen. The row that holds
// the focus is kept while it is scrolled out of the range, still showing its item, as long
// as the list has that item at its index. Rows out of use are taken out of the document.

/** What the pool needs of the element that holds the rows (a DOM element in the page). */
export interface RowParent {
  readonly firstChild: Node | null;
  insertBefore(node: Node, before: Node | null): unknown;
  removeChild(node: Node): unknown;
}

/** A row the pool places: made for one kind of item. */
export interface PooledRow<K> {
  readonly node: Node;
  readonly kind: K;
  /** The index it shows, -1 before its first. */
  index: number;
  /** Shows the list's item at `index` in place. */
  show(index: number): void;
  /** Whether the list's item at `index` is the item it shows. */
  shows(index: number): boolean;
  dispose(): void;
}

export class RowPool<K> {
  /** The rows in the document, in the order of their indices. */
  private placed: PooledRow<K>[] = [];
  private spare = new Map<K, PooledRow<K>[]>();
  private made = 0;

  constructor(
    private readonly parent: RowParent,
    private readonly kindOf: (index: number) => K,
    /** Makes a row of `kind` showing the item at `index`. */
    private readonly make: (kind: K, index: number) => PooledRow<K>,
  ) {}

  /** Rows made so far (in the document or spare). */
  get size(): number {
    return this.made;
  }

  /** The rows in the document, in their order. */
  get rows(): readonly PooledRow<K>[] {
    return this.placed;
  }

  /** Shows the items [first, end) of a list of `count` items; `focused` is the element
   *  that holds the focus (its row is kept while out of the range). */
  place(first: number, end: number, count: number, focused: Node | null): void {
    first = Math.max(0, Math.min(first, count));
    end = Math.max(first, Math.min(end, count));
    const wanted: (PooledRow<K> | null)[] = new Array(end - first).fill(null);
    const kinds: K[] = new Array(end - first);
    for (let i = first; i < end; i++) kinds[i - first] = this.kindOf(i);
    const freed: PooledRow<K>[] = [];
    let held: PooledRow<K> | null = null;
    /** The rows that stay where they are in the document. */
    const fixed = new Set<PooledRow<K>>();
    for (const row of this.placed) {
      const at = row.index - first;
      if (at >= 0 && at < wanted.length && wanted[at] === null && row.kind === kinds[at]) {
        wanted[at] = row;
        fixed.add(row);
      } else if (focused && row.index >= 0 && row.index < count && row.node.contains(focused) && row.shows(row.index)) {
        held = row;
        fixed.add(row);
      } else {
        freed.push(row);
      }
    }
    // Freed rows go to the missing places of their kind in order: after a jump (no row
    // kept) the document's order is already right and nothing moves.
    const freedOfKind = new Map<K, PooledRow<K>[]>();
    for (const row of freed) {
      const list = freedOfKind.get(row.kind);
      if (list) list.push(row);
      else freedOfKind.set(row.kind, [row]);
    }
    const taken = new Map<K, number>();
    for (let at = 0; at < wanted.length; at++) {
      if (wanted[at] !== null) continue;
      const kind = kinds[at];
      const list = freedOfKind.get(kind);
      const next = taken.get(kind) ?? 0;
      if (list && next < list.length) {
        wanted[at] = list[next];
        taken.set(kind, next + 1);
      }
    }
    for (const [kind, list] of freedOfKind) {
      for (let i = taken.get(kind) ?? 0; i < list.length; i++) {
        const row = list[i];
        this.parent.removeChild(row.node);
        row.index = -1;
        this.spareOf(kind).push(row);
      }
    }
    for (let at = 0; at < wanted.length; at++) {
      let row = wanted[at];
      if (row === null) {
        row = this.spareOf(kinds[at]).pop() ?? this.fresh(kinds[at], first + at);
        wanted[at] = row;
      }
      if (row.index !== first + at || !row.shows(first + at)) row.show(first + at);
      row.index = first + at;
    }
    const order = wanted as PooledRow<K>[];
    if (held) {
      if (held.index < first) order.unshift(held);
      else order.push(held);
    }
    // Into the document's order. A kept row and the held one never move: taking the focused
    // element out of the document, even to put it back at once, loses the focus. The rows
    // between them are the ones that move.
    let cursor = this.parent.firstChild;
    for (const row of order) {
      if (row.node === cursor) {
        cursor = cursor.nextSibling;
      } else if (fixed.has(row)) {
        while (cursor !== null && cursor !== row.node) {
          const next: Node | null = cursor.nextSibling;
          this.parent.removeChild(cursor);
          cursor = next;
        }
        cursor = row.node.nextSibling;
      } else {
        this.parent.insertBefore(row.node, cursor);
      }
    }
    this.placed = order;
  }

  /** Drops every row (the list is gone). */
  dispose(): void {
    for (const row of this.placed) {
      this.parent.removeChild(row.node);
      row.dispose();
    }
    for (const list of this.spare.values()) for (const row of list) row.dispose();
    this.placed = [];
    this.spare.clear();
  }

  private spareOf(kind: K): PooledRow<K>[] {
    let list = this.spare.get(kind);
    if (!list) {
      list = [];
      this.spare.set(kind, list);
    }
    return list;
  }

  private fresh(kind: K, index: number): PooledRow<K> {
    this.made++;
    const row = this.make(kind, index);
    row.index = index;
    return row;
  }
}
