// How the canvas answers the keyboard and the pointer: the key map, and which keys are
// left to inputs and the code editor.

export type CanvasKeyAction = "run" | "save" | "duplicate" | "delete" | "clear" | "fit";

/** The canvas's action for a key press, or null; keys typed into a field are not ours. */
export function canvasKeyAction(e: { key: string; ctrlKey: boolean; metaKey: boolean; target: EventTarget | null }): CanvasKeyAction | null {
  const el = e.target as HTMLElement | null;
  if (el && typeof el.closest === "function" && el.closest("input, textarea, select, [contenteditable=true], .cm-editor")) return null;
  const mod = e.ctrlKey || e.metaKey;
  if (mod && e.key === "Enter") return "run";
  if (mod && (e.key === "s" || e.key === "S")) return "save";
  if (mod && (e.key === "d" || e.key === "D")) return "duplicate";
  if (mod && e.key === "0") return "fit";
  if (!mod && (e.key === "Delete" || e.key === "Backspace")) return "delete";
  if (e.key === "Escape") return "clear";
  return null;
}

/** The node element under a client point, if any. */
export function nodeAt(cx: number, cy: number): string | null {
  const hit = document.elementFromPoint(cx, cy)?.closest<HTMLElement>("[data-node-id]");
  return hit?.dataset.nodeId ?? null;
}
