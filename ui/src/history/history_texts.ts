// The history list's texts: the statistics line, the clear confirmation and its report,
// the offloaded note, the empty notes and the label of an entry in a comparison.

import type { HistoryEntryRecord, HistorySearchResult } from "../gen/commands";

export function statsLine(search: Pick<HistorySearchResult, "elapsed_us" | "total_indexed">): string {
  return `${(search.elapsed_us / 1000).toFixed(2)} ms · ${search.total_indexed} rows`;
}

function entriesWord(n: number): string {
  return n === 1 ? "entry" : "entries";
}

export function clearHistoryMessage(total: number, locale?: string): string {
  return `Delete all ${total.toLocaleString(locale)} history ${entriesWord(total)}? Saved requests and collections are not affected. This cannot be undone.`;
}

export function clearedMessage(removed: number, locale?: string): string {
  return `${removed.toLocaleString(locale)} ${entriesWord(removed)} removed.`;
}

export function offloadedNote(entry: Pick<HistoryEntryRecord, "offloaded_size_bytes" | "offloaded_sha256">): string {
  const kb = Math.round(entry.offloaded_size_bytes / 1024);
  return `Offloaded (${kb} KB) · SHA256: ${(entry.offloaded_sha256 ?? "").slice(0, 12)}...`;
}

export function emptyHistoryText(query: string): string {
  return query.trim() ? "No history matches this filter." : "No history yet. Sent requests appear here.";
}

/** "<method> <host><path><query> · <status> · <local time of day>": the URL as stored
 *  when it does not parse, the time as stored when it is not a valid time. */
export function historyCompareLabel(entry: Pick<HistoryEntryRecord, "method" | "url" | "status_code" | "created_at">, locale?: string): string {
  let where = entry.url;
  try {
    const url = new URL(entry.url);
    where = `${url.host}${url.pathname}${url.search}`;
  } catch {
    // kept as stored
  }
  const at = new Date(entry.created_at);
  const when = Number.isNaN(at.getTime()) ? entry.created_at : at.toLocaleTimeString(locale);
  return `${entry.method} ${where} · ${entry.status_code} · ${when}`;
}
