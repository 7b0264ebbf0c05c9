// The URL and its query parameter rows kept in step both ways. Nothing is percent-encoded
// or decoded: what the user typed is what is stored and sent.

import type { KeyValueRow } from "../gen/commands";
import { makeId } from "../lib/ids";

export interface SplitUrl {
  base: string;
  /** Absent when the URL has no "?". */
  query: string | undefined;
  /** From the first "#" on, kept as is ("" when there is none). */
  hash: string;
}

export function splitUrl(url: string): SplitUrl {
  const hashAt = url.indexOf("#");
  const hash = hashAt >= 0 ? url.slice(hashAt) : "";
  const rest = hashAt >= 0 ? url.slice(0, hashAt) : url;
  const queryAt = rest.indexOf("?");
  if (queryAt < 0) return { base: rest, query: undefined, hash };
  return { base: rest.slice(0, queryAt), query: rest.slice(queryAt + 1), hash };
}

/** "a=1&b" -> [["a","1"],["b",""]]; an empty or absent query gives no pairs. */
export function parseQuery(query: string | undefined): [string, string][] {
  if (!query) return [];
  return query.split("&").map((part) => {
    const eq = part.indexOf("=");
    return eq < 0 ? [part, ""] : [part.slice(0, eq), part.slice(eq + 1)];
  });
}

/** The rows a typed URL gives: its pairs as enabled rows (the i-th reusing the id and
 *  description of the i-th enabled row the tab had), then the disabled rows unchanged. */
export function paramsFromUrl(url: string, previous: readonly KeyValueRow[]): KeyValueRow[] {
  const enabledBefore = previous.filter((row) => row.enabled !== false);
  const disabled = previous.filter((row) => row.enabled === false);
  const pairs = parseQuery(splitUrl(url).query);
  const rows = pairs.map(([key, value], i): KeyValueRow => {
    const reused = enabledBefore[i];
    return {
      id: reused ? reused.id : makeId("p"),
      key,
      value,
      description: reused ? reused.description : "",
      enabled: true,
    };
  });
  return [...rows, ...disabled];
}

/** The URL after an edit of the rows: base + "?" + the enabled rows with a key or a
 *  value + hash. A row without a value whose key has no "=" is written as the bare key. */
export function urlFromParams(url: string, params: readonly KeyValueRow[]): string {
  const { base, hash } = splitUrl(url);
  const parts = params
    .filter((row) => row.enabled !== false && (row.key !== "" || row.value !== ""))
    .map((row) => (row.value === "" && !row.key.includes("=") ? row.key : `${row.key}=${row.value}`));
  return parts.length ? `${base}?${parts.join("&")}${hash}` : `${base}${hash}`;
}

/** The rows of a request read from its file, in step with its URL. The URL is what a send
 *  uses, so when the rows say something else (the file was edited by hand on one side
 *  only) they are derived from the URL again, as when it is typed: the disabled rows,
 *  which the URL cannot hold, are kept. Rows that already agree with it stay as they are. */
export function paramsAgreeingWithUrl(url: string, params: readonly KeyValueRow[]): KeyValueRow[] {
  if (urlFromParams(url, params) === url) return [...params];
  return paramsFromUrl(url, params);
}
