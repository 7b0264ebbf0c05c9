// Sidebar width and visibility rules (pure, so that they can be tested alone).

export const SIDEBAR_MIN = 200;
export const SIDEBAR_MAX = 640;
export const SIDEBAR_DEFAULT = 300;
/** Released below this (unclamped) width, the drag hides the sidebar instead. */
export const SIDEBAR_HIDE_BELOW = 140;

export function clampWidth(width: number): number {
  return Math.min(SIDEBAR_MAX, Math.max(SIDEBAR_MIN, Math.round(width)));
}

/** A stored width counts when it is a finite number above 0. */
export function storedWidth(text: string | null): number {
  const n = text === null ? NaN : Number(text);
  return Number.isFinite(n) && n > 0 ? clampWidth(n) : SIDEBAR_DEFAULT;
}

export function storedVisible(text: string | null): boolean {
  return text !== "false";
}
