// Arrow Up and Arrow Down in a focusable list: the next or previous row of the rows shown,
// staying on the first or last one at the ends; with nothing selected, the first row.

/** The id to select for the key, or undefined when the key does not move the selection. */
export function arrowKeyTarget(ids: readonly string[], selected: string | null, key: string): string | undefined {
  if ((key !== "ArrowDown" && key !== "ArrowUp") || ids.length === 0) return undefined;
  const at = selected === null ? -1 : ids.indexOf(selected);
  if (at < 0) return ids[0];
  const next = key === "ArrowDown" ? Math.min(ids.length - 1, at + 1) : Math.max(0, at - 1);
  return ids[next];
}
