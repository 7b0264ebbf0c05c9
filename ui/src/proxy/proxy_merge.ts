// How a batch of captured exchanges joins the traffic list: rows already listed are
// replaced where they are, the others go in front, newest (highest seq) first.

import type { ProxyExchangeSummary } from "../gen/commands";

/** The traffic list keeps at most this many rows. */
export const PROXY_LIST_LIMIT = 5000;

export interface MergedExchanges {
  list: ProxyExchangeSummary[];
  /** The rows that were not listed, newest first. */
  added: ProxyExchangeSummary[];
  /** Ids of listed rows that the batch replaced. */
  updated: Set<string>;
}

/** Every listed row is looked up, however deep: a row updated far down stays one row
 *  (two copies of one id would make selection and deletion hit either). */
export function mergeExchanges(list: readonly ProxyExchangeSummary[], batch: readonly ProxyExchangeSummary[], limit = PROXY_LIST_LIMIT): MergedExchanges {
  const index = new Map<string, number>();
  list.forEach((row, i) => index.set(row.id, i));
  const next = list.slice();
  const updated = new Set<string>();
  const fresh = new Map<string, ProxyExchangeSummary>();
  for (const row of batch) {
    const at = index.get(row.id);
    if (at !== undefined) {
      next[at] = row;
      updated.add(row.id);
    } else {
      // A later copy in one batch is the newer state of the same exchange.
      fresh.set(row.id, row);
    }
  }
  const added = [...fresh.values()].sort((a, b) => b.seq - a.seq);
  return { list: added.length ? [...added, ...next].slice(0, limit) : next, added, updated };
}

/** The row to select after removing `removedIndex` from a list now `remaining` long:
 *  the one that took its place, else the last one, else none. */
export function selectionAfterRemoval<T>(remaining: readonly T[], removedIndex: number): T | null {
  if (remaining.length === 0) return null;
  return remaining[Math.min(removedIndex, remaining.length - 1)];
}
