import { describe, expect, it } from "vitest";
import { effectiveFolds, foldsHiding, lineToRow, rowToLine, visibleRowCount } from "./folds";
import { MAX_SCROLL_HEIGHT, ROW_HEIGHT, rowTop, scrollGeometry, scrollTopForRow } from "./geometry";
import { lineSegments, matchesByLine } from "./highlights";
import { cacheKey, MAX_PAGES, PAGE_ROWS, PageCache } from "./page_cache";
import { decodeRowBlock, NO_FOLD } from "./row_block";

/** Builds a row block; `count` and per-row `length` may be overridden to lie. */
function block(rows: { line: number; foldEnd?: number; flags?: number; text: string; length?: number }[], count = rows.length, extra = 0): Uint8Array {
  const texts = rows.map((r) => new TextEncoder().encode(r.text));
  const size = 4 + rows.reduce((n, _, i) => n + 13 + texts[i].length, 0) + extra;
  const out = new Uint8Array(size);
  const view = new DataView(out.buffer);
  view.setUint32(0, count, true);
  let at = 4;
  rows.forEach((r, i) => {
    view.setUint32(at, r.line, true);
    view.setUint32(at + 4, r.foldEnd ?? NO_FOLD, true);
    view.setUint8(at + 8, r.flags ?? 0);
    view.setUint32(at + 9, r.length ?? texts[i].length, true);
    out.set(texts[i], at + 13);
    at += 13 + texts[i].length;
  });
  return out;
}

describe("row block reader", () => {
  it("decodes good blocks", () => {
    const good = decodeRowBlock(block([
      { line: 0, foldEnd: 4, text: "{" },
      { line: 1, flags: 1, text: '  "naïve": "ü€😀"' },
      { line: 5, text: "" },
    ]));
    expect(good).toEqual({
      ok: true,
      rows: [
        { line: 0, foldEnd: 4, cut: false, text: "{" },
        { line: 1, foldEnd: null, cut: true, text: '  "naïve": "ü€😀"' },
        { line: 5, foldEnd: null, cut: false, text: "" },
      ],
    });
    expect(decodeRowBlock(block([]))).toEqual({ ok: true, rows: [] });
  });

  const bad: [string, Uint8Array][] = [
    ["empty", new Uint8Array(0)],
    ["three bytes", new Uint8Array([1, 0, 0])],
    ["count beyond the block", block([{ line: 0, text: "a" }], 2)],
    ["count of 2^32-1", block([], 0xffffffff)],
    ["head cut short", block([{ line: 0, text: "abc" }]).subarray(0, 10)],
    ["text cut short", block([{ line: 0, text: "abcdef" }]).subarray(0, 4 + 13 + 3)],
    ["length lies past the end", block([{ line: 0, text: "ab", length: 1000 }])],
    ["length of 2^32-1", block([{ line: 0, text: "ab", length: 0xffffffff }])],
    ["length lies into the next row", block([{ line: 0, text: "ab", length: 3 }, { line: 1, text: "cd" }])],
    ["bytes after the last row", block([{ line: 0, text: "ab" }], 1, 5)],
  ];
  it.each(bad)("refuses a short or lying block: %s", (_, bytes) => {
    const got = decodeRowBlock(bytes);
    expect(got.ok).toBe(false);
    if (!got.ok) expect(got.message).toMatch(/row/i);
  });

  it("reads a block that sits inside a larger buffer", () => {
    const inner = block([{ line: 7, text: "x" }]);
    const outer = new Uint8Array(inner.length + 8);
    outer.set(inner, 4);
    expect(decodeRowBlock(outer.subarray(4, 4 + inner.length))).toEqual({ ok: true, rows: [{ line: 7, foldEnd: null, cut: false, text: "x" }] });
  });
});

describe("scroll geometry", () => {
  it("caps 300,000 lines at 4,000,000 px and reaches the last line", () => {
    const rows = 300_000;
    const h = 400;
    const top = scrollGeometry(rows, 0, h);
    expect(top.height).toBe(MAX_SCROLL_HEIGHT);
    expect(top.scale).toBeCloseTo((rows * ROW_HEIGHT - h) / (MAX_SCROLL_HEIGHT - h));
    expect([top.first, top.last]).toEqual([0, 20 + 30]);
    const end = scrollGeometry(rows, MAX_SCROLL_HEIGHT - h, h);
    expect(end.last).toBe(rows - 1);
    // The last row is drawn inside the viewport.
    const lastTop = rowTop(rows - 1, MAX_SCROLL_HEIGHT - h, end);
    expect(lastTop - (MAX_SCROLL_HEIGHT - h)).toBeGreaterThanOrEqual(0);
    expect(lastTop - (MAX_SCROLL_HEIGHT - h) + ROW_HEIGHT).toBeLessThanOrEqual(h + 0.001);
    // Going to a row puts it a third of the way down.
    const st = scrollTopForRow(150_000, h, top.scale);
    const mid = scrollGeometry(rows, st, h);
    expect(rowTop(150_000, st, mid) - st).toBeCloseTo(h / 3);
  });

  it.each([
    [0, 0, 1, -1],
    [10, 400, 1, 9],
    [1000, 400, 1, 50],
  ])("small views are not scaled (%i rows)", (rows, height, scale, last) => {
    const g = scrollGeometry(rows, 0, 400);
    expect([g.height, g.scale, g.last]).toEqual([height === 400 ? Math.min(rows * 20, 4_000_000) : 0, scale, last]);
  });
});

describe("folds", () => {
  it("keeps only folds outside a collapsed one and maps rows and lines", () => {
    const collapsed = new Map([[10, 40], [12, 20], [50, 60], [45, 47]]);
    const folds = effectiveFolds(collapsed);
    expect(folds).toEqual([{ start: 10, end: 40 }, { start: 45, end: 47 }, { start: 50, end: 60 }]);
    expect(visibleRowCount(100, folds)).toBe(100 - 30 - 2 - 10);
    expect(visibleRowCount(5, [{ start: 0, end: 40 }])).toBe(0);
    const cases: [number, number][] = [[0, 0], [10, 10], [41, 11], [45, 15], [48, 16], [50, 18], [61, 19], [99, 57]];
    for (const [line, row] of cases) {
      expect(lineToRow(line, folds)).toBe(row);
      expect(rowToLine(row, folds)).toBe(line);
    }
    expect(foldsHiding(15, collapsed).sort()).toEqual([10, 12]);
    expect(foldsHiding(10, collapsed)).toEqual([]);
    expect(foldsHiding(40, collapsed)).toEqual([10]);
  });

  it("a fold on line 10 ending on line 40 hides 30 rows", () => {
    expect(visibleRowCount(1000, effectiveFolds(new Map([[10, 40]])))).toBe(970);
  });
});

describe("page cache", () => {
  const rows = (page: number) => Array.from({ length: PAGE_ROWS }, (_, i) => ({ line: page * PAGE_ROWS + i, foldEnd: null, cut: false, text: "" }));

  it("claims each missing page once and serves rows", () => {
    const cache = new PageCache();
    cache.setKey(cacheKey("v1", []));
    expect(cache.claimMissing(0, 600)).toEqual([0, 1, 2]);
    expect(cache.claimMissing(200, 300)).toEqual([]);
    cache.store(cache.currentKey, 1, rows(1), 0);
    expect(cache.row(300)?.line).toBe(300);
    expect(cache.row(10)).toBeUndefined();
    expect(cache.claimMissing(5, 5)).toEqual([]);
    expect(cache.fail(cache.currentKey, 0)).toBe(true);
    expect(cache.claimMissing(5, 5)).toEqual([0]);
    expect(cache.claimMissing(10, 5)).toEqual([]);
  });

  it("drops stale replies and failures after the key changed", () => {
    const cache = new PageCache();
    const oldKey = cacheKey("v1", []);
    cache.setKey(oldKey);
    cache.claimMissing(0, 10);
    expect(cache.setKey(cacheKey("v1", [10]))).toBe(true);
    expect(cache.setKey(cacheKey("v1", [10]))).toBe(false);
    expect(cache.store(oldKey, 0, rows(0), 0)).toBe(false);
    expect(cache.fail(oldKey, 0)).toBe(false);
    expect(cache.size).toBe(0);
    // The page is asked for again under the new key.
    expect(cache.claimMissing(0, 10)).toEqual([0]);
  });

  it("evicts the pages farthest from the first rendered page", () => {
    const cache = new PageCache();
    cache.setKey("k");
    for (let p = 0; p <= MAX_PAGES; p++) {
      cache.claimMissing(p * PAGE_ROWS, p * PAGE_ROWS);
      cache.store("k", p, rows(p), MAX_PAGES);
    }
    expect(cache.size).toBe(MAX_PAGES);
    expect(cache.has(0)).toBe(false);
    expect(cache.has(MAX_PAGES)).toBe(true);
    cache.claimMissing(200 * PAGE_ROWS, 200 * PAGE_ROWS);
    cache.store("k", 200, rows(200), 200);
    expect(cache.size).toBe(MAX_PAGES);
    expect(cache.has(1)).toBe(false);
    expect(cache.has(200)).toBe(true);
  });
});

describe("highlights", () => {
  it("splits a line into plain and marked segments in match order", () => {
    const byLine = matchesByLine([{ line: 3, start: 2, end: 4 }, { line: 3, start: 3, end: 6 }, { line: 5, start: 0, end: 1 }, { line: 3, start: 8, end: 99 }]);
    expect(lineSegments("abcdefghij", byLine.get(3)!)).toEqual([
      { text: "ab", match: -1 },
      { text: "cd", match: 0 },
      { text: "ef", match: 1 },
      { text: "gh", match: -1 },
      { text: "ij", match: 3 },
    ]);
    expect(lineSegments("", [])).toEqual([{ text: "", match: -1 }]);
    expect(lineSegments("x😀y", [{ start: 1, end: 3, index: 0 }])).toEqual([
      { text: "x", match: -1 },
      { text: "😀", match: 0 },
      { text: "y", match: -1 },
    ]);
  });
});
