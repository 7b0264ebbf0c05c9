// When the Body sub-tab can offer the tree: a complete JSON preview of at most 256 KiB.

import type { HttpExecutionResult } from "../gen/commands";
import type { JsonValue } from "./json_tree";

export const TREE_LIMIT_CHARS = 262144;

export function parsedBody(
  result: Pick<HttpExecutionResult, "body_is_json" | "body_preview_truncated" | "body_preview">,
): { value: JsonValue } | undefined {
  if (!result.body_is_json || result.body_preview_truncated || result.body_preview.length > TREE_LIMIT_CHARS) return undefined;
  try {
    return { value: JSON.parse(result.body_preview) as JsonValue };
  } catch {
    return undefined;
  }
}
