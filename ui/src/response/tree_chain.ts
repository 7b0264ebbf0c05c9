// What a row of the response tree becomes when it is chained into another request: the
// token that reads it from this request's latest response, and the row it adds.

import { chainToken, DEFAULT_MAX_AGE_SECS } from "../chaining/chain_token";
import type { TreeRow } from "./json_tree";

/** The token for a body path of a saved request, refreshed when older than five minutes. */
export function treeRowToken(requestId: string, path: string): string {
  return chainToken({ requestId, source: "body", path, policy: "if_missing_or_expired", maxAgeSecs: DEFAULT_MAX_AGE_SECS });
}

const TOKEN_KEY = /token|jwt|bearer/i;

/** The header or query row for a tree row: a text under a token-like key goes in as a
 *  bearer Authorization header; otherwise the row's key names it ("value" for the root
 *  and array elements). */
export function chainedRow(row: Pick<TreeRow, "label" | "value">, where: "header" | "param", token: string): { key: string; value: string } {
  if (where === "header" && typeof row.value === "string" && row.label !== undefined && TOKEN_KEY.test(row.label)) {
    return { key: "Authorization", value: `Bearer ${token}` };
  }
  const key = row.label === undefined || /^\d+$/.test(row.label) ? "value" : row.label;
  return { key, value: token };
}
