// Texts of the webhook inboxes: slugs, count phrases, relative times, the sample curl of
// an inbox, and the labels, paths and times of captured hits.

import type { WebhookHitSummary, WebhookInbox } from "../gen/commands";

export const SLUG_LIMIT = 48;

/** The URL path a name suggests: lower case, every other run of characters a dash. */
export function slugFromName(name: string): string {
  return name
    .toLowerCase()
    .replace(/[^a-z0-9_]+/g, "-")
    .replace(/^-+/, "")
    .slice(0, SLUG_LIMIT)
    .replace(/-+$/, "");
}

/** Why a slug cannot be used, or null (an empty slug asks for a random path). */
export function slugProblem(slug: string, inboxes: readonly Pick<WebhookInbox, "id" | "name">[]): string | null {
  if (!slug) return null;
  if (slug.length > SLUG_LIMIT) return `At most ${SLUG_LIMIT} characters.`;
  if (!/^[a-z0-9]([a-z0-9_-]*[a-z0-9])?$/.test(slug)) return "Use lowercase letters, digits and dashes, starting and ending with a letter or digit.";
  const taken = inboxes.find((inbox) => inbox.id === slug);
  if (taken) return `Already used by "${taken.name}".`;
  return null;
}

/** "1 request", "1,204 requests". */
export function countPhrase(n: number, word: string): string {
  return `${n.toLocaleString("en-US")} ${word}${n === 1 ? "" : "s"}`;
}

/** "just now", "12 s ago", "3 min ago", "5 h ago", else the local date. */
export function relativeTime(time: string, now: number): string {
  const at = Date.parse(time);
  if (Number.isNaN(at)) return time;
  const s = Math.max(0, Math.floor((now - at) / 1000));
  if (s < 5) return "just now";
  if (s < 60) return `${s} s ago`;
  if (s < 3600) return `${Math.floor(s / 60)} min ago`;
  if (s < 86400) return `${Math.floor(s / 3600)} h ago`;
  return new Date(at).toLocaleDateString();
}

export function inboxUrl(baseUrl: string, inboxId: string): string {
  return `${baseUrl}/wh/${inboxId}`;
}

/** A test event for the inbox, four lines as a shell runs them. */
export function inboxSampleCurl(url: string): string {
  return [
    `curl -X POST ${url} \\`,
    `  -H "Content-Type: application/json" \\`,
    `  -H "X-Stripe-Signature: t=123,v1=abc" \\`,
    `  -d '{"event": "invoice.paid", "amount": 4900}'`,
  ].join("\n");
}

/** "/wh/<inbox>", the sub-path unless it is "/", and the query. */
export function hitDisplayPath(hit: Pick<WebhookHitSummary, "inbox_id" | "path" | "query">): string {
  return `/wh/${hit.inbox_id}${hit.path === "/" ? "" : hit.path}${hit.query ? `?${hit.query}` : ""}`;
}

/** The provider's event, else the sub-path, else the sender, else "request". */
export function hitLabel(hit: Pick<WebhookHitSummary, "event" | "path" | "source">): string {
  return hit.event || (hit.path !== "/" ? hit.path : "") || hit.source || "request";
}

/** The sender badge of a hit: its detected sender, unless the label already names it. */
export function senderBadge(hit: Pick<WebhookHitSummary, "event" | "path" | "source">): string | null {
  return hit.source && hitLabel(hit) !== hit.source ? hit.source : null;
}

/** Local date, 24-hour time and milliseconds; a text that is not a date as it is. */
export function fullTime(time: string): string {
  const at = Date.parse(time);
  if (Number.isNaN(at)) return time;
  const d = new Date(at);
  const pad = (n: number, w = 2) => String(n).padStart(w, "0");
  return `${d.toLocaleDateString()} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}.${pad(d.getMilliseconds(), 3)}`;
}

/** The hits whose method, event, display path, source, content type or answered status
 *  holds the trimmed text, without regard to case. */
export function filterHits<T extends WebhookHitSummary>(hits: readonly T[], text: string): T[] {
  const q = text.trim().toLowerCase();
  if (!q) return [...hits];
  return hits.filter((hit) =>
    [hit.method, hit.event ?? "", hitDisplayPath(hit), hit.source ?? "", hit.content_type, String(hit.response_status)].some((field) =>
      field.toLowerCase().includes(q),
    ),
  );
}
