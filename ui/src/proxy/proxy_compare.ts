// Comparing the responses of two captured exchanges: the first one picked waits in the
// traffic table's banner, the second opens the response comparison with it on the left.

import { createSignal } from "solid-js";
import type { DiffSource, ProxyExchangeSummary } from "../gen/commands";
import { openDiff } from "../response/diff/diff_store";

const [comparePick, setComparePick] = createSignal<ProxyExchangeSummary | null>(null);

export { comparePick };

/** "#3 GET api.test/users · 200": how the comparison names a side. */
export function exchangeCompareLabel(s: Pick<ProxyExchangeSummary, "seq" | "method" | "host" | "path" | "status">): string {
  return `#${s.seq} ${s.method} ${s.host}${s.path} · ${s.status ?? "no status"}`;
}

function sourceOf(s: ProxyExchangeSummary): DiffSource {
  return { kind: "proxy", exchange_id: s.id, label: exchangeCompareLabel(s) };
}

/** The first exchange picked (or picked again) waits; another one opens the comparison. */
export function compareExchange(exchange: ProxyExchangeSummary): void {
  const first = comparePick();
  if (!first || first.id === exchange.id) {
    setComparePick(exchange);
    return;
  }
  setComparePick(null);
  openDiff({ kind: "sources", left: sourceOf(first), right: sourceOf(exchange) });
}

export function clearComparePick(): void {
  setComparePick(null);
}
