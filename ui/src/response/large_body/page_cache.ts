// The pages of decoded rows a view holds: at most MAX_PAGES pages of PAGE_ROWS rows,
// valid for one cache key (the current view id and the effective fold starts). Replies
// asked for under another key are stale and dropped.

import type { ViewRow } from "./row_block";

export const PAGE_ROWS = 256;
export const MAX_PAGES = 64;

export function cacheKey(viewId: string, foldStarts: readonly number[]): string {
  return `${viewId}|${foldStarts.join(",")}`;
}

export class PageCache {
  private key = "";
  private readonly pages = new Map<number, ViewRow[]>();
  private readonly fetching = new Set<number>();

  /** Switches to a key; a different key empties the cache and forgets pages in flight.
   *  Returns whether the key changed. */
  setKey(key: string): boolean {
    if (key === this.key) return false;
    this.key = key;
    this.pages.clear();
    this.fetching.clear();
    return true;
  }

  get currentKey(): string {
    return this.key;
  }

  /** Pages covering rows first..last that are neither cached nor being fetched; they are
   *  marked as being fetched. */
  claimMissing(first: number, last: number): number[] {
    if (last < first) return [];
    const wanted: number[] = [];
    for (let page = Math.floor(first / PAGE_ROWS); page <= Math.floor(last / PAGE_ROWS); page++) {
      if (this.pages.has(page) || this.fetching.has(page)) continue;
      this.fetching.add(page);
      wanted.push(page);
    }
    return wanted;
  }

  /** Stores a page fetched under `key`; a stale reply (another key) is dropped. When more
   *  than MAX_PAGES are then held, the pages farthest from `anchorPage` go. */
  store(key: string, page: number, rows: ViewRow[], anchorPage: number): boolean {
    if (key !== this.key) return false;
    this.fetching.delete(page);
    this.pages.set(page, rows);
    if (this.pages.size > MAX_PAGES) {
      const byDistance = [...this.pages.keys()].sort((a, b) => Math.abs(b - anchorPage) - Math.abs(a - anchorPage));
      for (const far of byDistance.slice(0, this.pages.size - MAX_PAGES)) this.pages.delete(far);
    }
    return true;
  }

  /** A fetch under `key` failed: the page may be asked for again. Returns false when stale. */
  fail(key: string, page: number): boolean {
    if (key !== this.key) return false;
    this.fetching.delete(page);
    return true;
  }

  /** The row at a visible row index, or undefined while its page is not loaded. */
  row(index: number): ViewRow | undefined {
    return this.pages.get(Math.floor(index / PAGE_ROWS))?.[index % PAGE_ROWS];
  }

  has(page: number): boolean {
    return this.pages.has(page);
  }

  get size(): number {
    return this.pages.size;
  }
}
