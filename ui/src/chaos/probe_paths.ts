// The paths the test run suggests: a sample of each enabled GET or ANY route of the server.

import type { MockRoute } from "../gen/commands";
import { samplePath } from "../mock/route_editor/route_paths";

export { samplePath };

export function probeSuggestions(routes: readonly MockRoute[] | undefined): string[] {
  const paths = (routes ?? []).filter((r) => r.enabled && (r.method === "GET" || r.method === "ANY")).map((r) => samplePath(r.path));
  return [...new Set(paths)];
}
