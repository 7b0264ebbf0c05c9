// How many rows of a key/value table a request sends: the enabled ones with a key. Shown
// as the count beside a Params, Headers or Metadata sub-tab.

import type { KeyValueRow } from "../gen/commands";

export function counted(rows: readonly KeyValueRow[]): number {
  return rows.filter((r) => r.enabled !== false && r.key.trim() !== "").length;
}
