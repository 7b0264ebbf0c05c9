// A logged entry for the live log's tests: a received "publish" of the two letters hi on
// topic t, with the given fields over it.

import type { LiveEntry } from "../gen/commands";

export function liveEntry(fields: Partial<LiveEntry> = {}): LiveEntry {
  return {
    seq: 1, direction: "received", kind: "publish", control: false, at_ms: 0, elapsed_ms: 0, delta_ms: 0, size: 2,
    name: "t", data: "hi", data_truncated: false, is_json: false, hex: "", hex_truncated: false, tags: [], note: null,
    ...fields,
  };
}
