import { describe, expect, it } from "vitest";
import { RowPool, type PooledRow, type RowParent } from "./row_pool";

// A list of items of a few kinds in a stand-in for the element that holds the rows: it
// keeps its children in order and counts what the pool does to them.
interface PoolItem {
  kind: string;
  name: string;
}

class StandInNode {
  holder: StandInParent | null = null;
  readonly inner: StandInNode[] = [];
  constructor(readonly label: string) {}
  get nextSibling(): StandInNode | null {
    if (!this.holder) return null;
    const kids = this.holder.kids;
    return kids[kids.indexOf(this) + 1] ?? null;
  }
  contains(other: unknown): boolean {
    return other === this || this.inner.includes(other as StandInNode);
  }
}

class StandInParent {
  kids: StandInNode[] = [];
  /** insertBefore calls on a node already in place here (a move), and on one that was not. */
  moves = 0;
  inserts = 0;
  /** Every node taken out or moved (in a page, what loses the focus). */
  readonly disturbed = new Set<StandInNode>();
  get firstChild(): StandInNode | null {
    return this.kids[0] ?? null;
  }
  insertBefore(node: StandInNode, before: StandInNode | null): void {
    if (node.holder === this) {
      this.moves++;
      this.disturbed.add(node);
      this.kids.splice(this.kids.indexOf(node), 1);
    } else {
      this.inserts++;
    }
    const at = before ? this.kids.indexOf(before) : this.kids.length;
    if (at < 0) throw new Error("insertBefore: the reference node is not a child");
    this.kids.splice(at, 0, node);
    node.holder = this;
  }
  removeChild(node: StandInNode): void {
    const at = this.kids.indexOf(node);
    if (at < 0) throw new Error("removeChild: not a child");
    this.kids.splice(at, 1);
    node.holder = null;
    this.disturbed.add(node);
  }
}

interface StandInRow extends PooledRow<string> {
  readonly node: Node;
  shown: PoolItem | null;
  showCalls: number;
  disposed: boolean;
}

function poolOver(initial: PoolItem[]) {
  let items = initial;
  const parent = new StandInParent();
  const rows: StandInRow[] = [];
  const make = (kind: string, index: number): StandInRow => {
    const node = new StandInNode(kind);
    node.inner.push(new StandInNode(`${kind} button`));
    const row: StandInRow = {
      node: node as unknown as Node,
      kind,
      index,
      shown: items[index],
      showCalls: 0,
      disposed: false,
      show(at) {
        row.shown = items[at];
        row.showCalls++;
      },
      shows: (at) => items[at] === row.shown,
      dispose() {
        row.disposed = true;
      },
    };
    rows.push(row);
    return row;
  };
  const pool = new RowPool<string>(parent as unknown as RowParent, (i) => items[i].kind, make);
  const place = (first: number, end: number, focused: Node | null = null) => pool.place(first, end, items.length, focused);
  /** The items the document shows, in its order, each checked against its row's own item. */
  const seen = () =>
    parent.kids.map((node) => {
      const row = rows.find((r) => (r.node as unknown as StandInNode) === node)!;
      expect(row.kind).toBe(row.shown!.kind);
      expect(row.shown).toBe(items[row.index]);
      return row.index;
    });
  return { pool, parent, rows, place, seen, setItems: (next: PoolItem[]) => (items = next) };
}

const sameKind = (n: number, tag = "") => Array.from({ length: n }, (_, i) => ({ kind: "step", name: `${tag}${i}` }));
const range = (first: number, end: number) => Array.from({ length: end - first }, (_, i) => first + i);
/** Iteration, three steps, two tests, a note: the kinds of the Results tree in a pattern. */
const mixed = (n: number) => Array.from({ length: n }, (_, i) => ({ kind: ["iteration", "step", "step", "test", "step", "test", "note"][i % 7], name: `${i}` }));

describe("row pool", () => {
  it("scrolling a few items at a time leaves the rows that stay alone and makes no row after the first screen", () => {
    const list = poolOver(sameKind(500));
    list.place(0, 20);
    expect(list.pool.size).toBe(20);
    let shown = range(0, 20);
    for (const [first, end] of [[3, 23], [7, 27], [8, 28], [30, 50], [29, 49], [25, 45]]) {
      const putIn = list.parent.inserts + list.parent.moves;
      const staying = list.rows.filter((r) => r.index >= first && r.index < end).map((r) => r.node as unknown as StandInNode);
      list.parent.disturbed.clear();
      list.place(first, end);
      expect(list.seen()).toEqual(range(first, end));
      expect(staying.filter((node) => list.parent.disturbed.has(node))).toEqual([]);
      // Only the items that entered were put in (none when no row stays: each shows its
      // new item where it is); the rest never left.
      const entered = range(first, end).filter((i) => !shown.includes(i)).length;
      expect(list.parent.inserts + list.parent.moves - putIn).toBe(entered === 20 ? 0 : entered);
      shown = range(first, end);
    }
    expect(list.pool.size).toBe(20);
  });

  it("a jump shows the next items in the same row elements, in place, with no element moved or made", () => {
    const list = poolOver(sameKind(5000));
    list.place(0, 30);
    const before = [...list.parent.kids];
    const inserts = list.parent.inserts;
    list.place(2400, 2430);
    expect(list.seen()).toEqual(range(2400, 2430));
    expect(list.parent.kids).toEqual(before);
    expect([list.parent.moves, list.parent.inserts - inserts, list.pool.size]).toEqual([0, 0, 30]);
  });

  it("each row shows items of its own kind, in the items' order, however the kinds fall", () => {
    const list = poolOver(mixed(3000));
    for (let first = 0; first < 2900; first += 37) {
      list.place(first, first + 25);
      expect(list.seen()).toEqual(range(first, first + 25));
    }
    list.place(1000, 1025);
    list.place(1003, 1028);
    expect(list.seen()).toEqual(range(1003, 1028));
    // At most one screen's worth of each kind was ever made, plus what a screen's change of
    // kinds asks for.
    expect(list.pool.size).toBeLessThanOrEqual(2 * 25);
  });

  it("a range narrowed or at the list's end takes the rows out of the document, and widened again uses them", () => {
    const list = poolOver(sameKind(40));
    list.place(0, 20);
    list.place(0, 5);
    expect(list.seen()).toEqual(range(0, 5));
    list.place(35, 60);
    expect(list.seen()).toEqual(range(35, 40));
    list.place(10, 30);
    expect(list.seen()).toEqual(range(10, 30));
    expect(list.pool.size).toBe(20);
    list.place(0, 0);
    expect(list.seen()).toEqual([]);
  });

  it.each([
    { name: "above", focus: 5, scrolled: [[30, 50], [60, 80]], back: [0, 20] },
    { name: "below", focus: 55, scrolled: [[20, 40], [5, 25]], back: [40, 60] },
  ])("the focused row scrolled out of view $name keeps its item and its place in the order, and is found again on the way back", ({ focus, scrolled, back }) => {
    const list = poolOver(sameKind(200));
    list.place(back[0], back[1]);
    const row = list.rows.find((r) => r.index === focus)!;
    const focused = (row.node as unknown as StandInNode).inner[0] as unknown as Node;
    list.parent.disturbed.clear();
    for (const [first, end] of scrolled) {
      list.place(first, end, focused);
      const shown = focus < first ? [focus, ...range(first, end)] : [...range(first, end), focus];
      expect(list.seen()).toEqual(shown);
      expect(row.index).toBe(focus);
    }
    const calls = row.showCalls;
    list.place(back[0], back[1], focused);
    expect(list.seen()).toEqual(range(back[0], back[1]));
    expect([row.index, row.showCalls]).toEqual([focus, calls]);
    // Never out of the document, never moved: in a page either loses the focus.
    expect(list.parent.disturbed.has(row.node as unknown as StandInNode)).toBe(false);
  });

  it("a focused row out of view goes once the list no longer has its item", () => {
    const list = poolOver(sameKind(200));
    list.place(0, 20);
    const row = list.rows.find((r) => r.index === 4)!;
    const focused = (row.node as unknown as StandInNode).inner[0] as unknown as Node;
    list.place(50, 70, focused);
    expect(list.seen()[0]).toBe(4);
    list.setItems(sameKind(200, "filtered "));
    list.place(50, 70, focused);
    expect(list.seen()).toEqual(range(50, 70));
  });

  it("a new list shows its items in the rows already at their indices", () => {
    const list = poolOver(sameKind(100));
    list.place(10, 30);
    const before = [...list.parent.kids];
    list.setItems(sameKind(100, "searched "));
    list.place(10, 30);
    expect(list.seen()).toEqual(range(10, 30));
    expect(list.parent.kids).toEqual(before);
    expect(list.rows.every((r) => r.shown!.name.startsWith("searched "))).toBe(true);
  });

  it("dispose takes every row out and disposes the spare ones too", () => {
    const list = poolOver(sameKind(100));
    list.place(0, 20);
    list.place(0, 10);
    list.pool.dispose();
    expect(list.parent.kids).toEqual([]);
    expect(list.rows.every((r) => r.disposed)).toBe(true);
  });
});
