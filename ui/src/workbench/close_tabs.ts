// The question asked before closing several tabs of which some hold unsaved edits.

export function closeTabsMessage(dirty: number, total: number): string {
  return `${dirty} of ${total} ${total === 1 ? "tab" : "tabs"} ${dirty === 1 ? "has" : "have"} unsaved changes. Close anyway?`;
}

/** The tab to select after closing position `closedAt`: max(0, p - 1) of the rest. */
export function nextSelectionIndex(closedAt: number): number {
  return Math.max(0, closedAt - 1);
}
