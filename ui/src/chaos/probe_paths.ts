// The paths the test run suggests: a sample of each enabled GET or ANY route of the server.

import type { MockRoute } from "../gen/commands";

const sampleName = (name: string) => (/id$/i.test(name) ? "42" : "sample");

/** A route path with its variables and wildcards filled in: /users/:id -> /users/42. */
export function samplePath(path: string): string {
  return path
    .split("/")
    .map((segment) => {
      if (segment === "**") return "anything";
      if (segment === "*") return "x";
      if (segment.startsWith(":")) return sampleName(segment.slice(1));
      return segment.replace(/\{([^}]*)\}/g, (_, name: string) => sampleName(name));
    })
    .join("/");
}

export function probeSuggestions(routes: readonly MockRoute[] | undefined): string[] {
  const paths = (routes ?? []).filter((r) => r.enabled && (r.method === "GET" || r.method === "ANY")).map((r) => samplePath(r.path));
  return [...new Set(paths)];
}
