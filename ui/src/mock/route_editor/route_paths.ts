// What a route's path template implies: the variables it captures, a path that matches it,
// the URL to try it at and the curl command that calls it.

import { shellQuote } from "../../lib/shell_quote";

const BRACED = /\{([^{}]+)\}/g;

/** The names the path captures: ":name" segments and every {name} inside a segment, in order. */
export function pathVariables(path: string): string[] {
  const names: string[] = [];
  for (const segment of path.split("/")) {
    if (segment.startsWith(":") && segment.length > 1) names.push(segment.slice(1));
    for (const match of segment.matchAll(BRACED)) names.push(match[1]);
  }
  return names;
}

function sampleValue(name: string): string {
  return name.toLowerCase().endsWith("id") ? "42" : "sample";
}

/** A path the template matches: ** → anything, * → x, :id and {id} → 42, other names → sample. */
export function samplePath(path: string): string {
  return path
    .split("/")
    .map((segment) => {
      if (segment === "**") return "anything";
      if (segment === "*") return "x";
      if (segment.startsWith(":") && segment.length > 1) return sampleValue(segment.slice(1));
      return segment.replace(BRACED, (_, name: string) => sampleValue(name));
    })
    .join("/");
}

export function tryUrl(baseUrl: string, path: string): string {
  return baseUrl + samplePath(path);
}

/** The method a request to the route uses: GET for a route that answers any method. */
export function tryMethod(method: string): string {
  return method === "ANY" ? "GET" : method;
}

const WITH_BODY = new Set(["POST", "PUT", "PATCH"]);

/** A curl command for the route; `responseLabel` asks for a response other than the default.
 *  Every argument is single-quoted, so nothing from a path or a name runs in the shell. */
export function curlCommand(baseUrl: string, route: { method: string; path: string }, responseLabel?: string): string {
  const method = tryMethod(route.method);
  const words = ["curl", "-i", "-X", /^[A-Z]+$/.test(method) ? method : shellQuote(method), shellQuote(tryUrl(baseUrl, route.path))];
  if (responseLabel !== undefined) words.push("-H", shellQuote(`x-mock-response-name: ${responseLabel}`));
  if (WITH_BODY.has(method)) words.push("-H", shellQuote("Content-Type: application/json"), "-d", shellQuote("{}"));
  return words.join(" ");
}
