// How many calls a mock server's page says it has had. The engine's counters start again
// at every start of the server, while the call log keeps the rows of the earlier runs; the
// header counts the server's rows of the log (what the "Call log (N)" tab lists while no
// filter is typed), so that the two agree after a start.
// A log cut at its row limit can list fewer than the server answered: the counters then
// hold the larger figure.

import type { ChaosLogEntry, MockStats } from "../gen/commands";

export interface ServerCalls {
  calls: number;
  unmatched: number;
}

export function serverCalls(stats: Pick<MockStats, "requests" | "unmatched">, rows: readonly Pick<ChaosLogEntry, "outcome">[]): ServerCalls {
  const unmatchedRows = rows.filter((row) => row.outcome === "unmatched").length;
  return { calls: Math.max(stats.requests, rows.length), unmatched: Math.max(stats.unmatched, unmatchedRows) };
}
