// How the server list and route lists take in what arrives: a created server that the feed
// may already have listed, a route listing that keeps the rows that did not change.

import type { ChaosLogEntry, MockRoute, MockServerStatus } from "../gen/commands";

/** The list with the created server appended, unless it is listed already. */
export function withCreatedServer(servers: readonly MockServerStatus[], created: MockServerStatus): MockServerStatus[] {
  return servers.some((s) => s.config.id === created.config.id) ? [...servers] : [...servers, created];
}

/** The server selected after the list changed: the one selected while it is still listed,
 *  else the first (or none). */
export function selectionInList(servers: readonly MockServerStatus[], selectedId: string | null): string | null {
  if (selectedId !== null && servers.some((s) => s.config.id === selectedId)) return selectedId;
  return servers[0]?.config.id ?? null;
}

/** The distinct servers a log batch touched, in the order they first appear. */
export function serversInLog(entries: readonly Pick<ChaosLogEntry, "server_id">[]): string[] {
  return [...new Set(entries.map((e) => e.server_id).filter((id): id is string => !!id))];
}

/** The server's name for titles, or "Mock server" when no listed server has the id. */
export function serverName(servers: readonly MockServerStatus[], id: string): string {
  return servers.find((s) => s.config.id === id)?.config.name ?? "Mock server";
}

export function routeKey(route: MockRoute): string {
  return route.id;
}
