// The Shared state tab's rules: the six-line preview, the filter, whether a value is JSON.

import type { MockStateEntry } from "../../gen/commands";

const PREVIEW_LINES = 6;

/** The value a new key starts with. */
export const NEW_STATE_VALUE = '{\n  "id": 1\n}';

/** The first six lines, then a line "…" when there are more. */
export function valuePreview(value: string): string {
  const lines = value.split("\n");
  return lines.length > PREVIEW_LINES ? [...lines.slice(0, PREVIEW_LINES), "…"].join("\n") : value;
}

/** Whether the engine will keep the text as JSON rather than as a string. */
export function isJsonText(text: string): boolean {
  try {
    JSON.parse(text);
    return true;
  } catch {
    return false;
  }
}

/** The rows whose key or value contains the trimmed text, in any case. */
export function filterState(rows: readonly MockStateEntry[], text: string): MockStateEntry[] {
  const needle = text.trim().toLowerCase();
  if (!needle) return [...rows];
  return rows.filter((row) => row.key.toLowerCase().includes(needle) || row.value.toLowerCase().includes(needle));
}
