// How hits join an inbox's list: from the feed (skipping ids already held), and from a
// listing that raced the feed (keeping the hits that arrived while it was read).

import type { WebhookHitSummary } from "../gen/commands";

/** An inbox keeps at most this many hits. */
export const HIT_LIMIT = 2000;

/** A feed batch (oldest first) sorted into per-inbox groups of new hits, newest first;
 *  a hit already held, or earlier in the batch, is skipped. */
export function groupNewHits(held: (inboxId: string) => readonly WebhookHitSummary[], batch: readonly WebhookHitSummary[]): Map<string, WebhookHitSummary[]> {
  const known = new Map<string, Set<string>>();
  const groups = new Map<string, WebhookHitSummary[]>();
  for (const hit of batch) {
    let ids = known.get(hit.inbox_id);
    if (!ids) {
      ids = new Set(held(hit.inbox_id).map((h) => h.id));
      known.set(hit.inbox_id, ids);
    }
    if (ids.has(hit.id)) continue;
    ids.add(hit.id);
    const group = groups.get(hit.inbox_id) ?? [];
    group.push(hit);
    groups.set(hit.inbox_id, group);
  }
  for (const group of groups.values()) group.reverse();
  return groups;
}

/** A listing (newest first) merged with the hits held: held hits the listing lacks that
 *  arrived at or after its newest one come first, then the listing, cut to the limit. */
export function mergeListedHits(listed: readonly WebhookHitSummary[], held: readonly WebhookHitSummary[], limit = HIT_LIMIT): WebhookHitSummary[] {
  const ids = new Set(listed.map((h) => h.id));
  const newest = listed.length ? Date.parse(listed[0].received_at) : Number.NEGATIVE_INFINITY;
  const later = held.filter((h) => !ids.has(h.id) && Date.parse(h.received_at) >= newest);
  return [...later, ...listed].slice(0, limit);
}
