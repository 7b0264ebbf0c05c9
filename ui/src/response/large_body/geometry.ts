// Scroll geometry of the line area. Browsers cannot scroll elements much beyond a few
// million pixels, so the inner height is capped and scroll positions are scaled onto the
// full height of all rows.

export const ROW_HEIGHT = 20;
export const MAX_SCROLL_HEIGHT = 4_000_000;
/** Rows rendered beyond each edge of the viewport. */
export const OVERSCAN_ROWS = 30;

export interface ScrollGeometry {
  /** Inner height of the line area, px. */
  height: number;
  /** Virtual px per scrolled px (1 when nothing is capped). */
  scale: number;
  /** Virtual offset of the viewport's top, px. */
  offset: number;
  /** First and last rendered row; last < first when there are no rows. */
  first: number;
  last: number;
}

export function scrollGeometry(rows: number, scrollTop: number, viewport: number): ScrollGeometry {
  const full = rows * ROW_HEIGHT;
  const height = Math.min(full, MAX_SCROLL_HEIGHT);
  const scale = height - viewport > 0 && full - viewport > height - viewport ? (full - viewport) / (height - viewport) : 1;
  const offset = scrollTop * scale;
  const first = Math.max(0, Math.floor(offset / ROW_HEIGHT) - OVERSCAN_ROWS);
  const last = Math.min(rows - 1, Math.ceil((offset + viewport) / ROW_HEIGHT) + OVERSCAN_ROWS);
  return { height, scale, offset, first, last };
}

/** Where row r is drawn inside the scrolled area, px. */
export function rowTop(row: number, scrollTop: number, geometry: ScrollGeometry): number {
  return scrollTop + (row * ROW_HEIGHT - geometry.offset);
}

/** The scrollTop that puts row r a third of the way down the viewport. */
export function scrollTopForRow(row: number, viewport: number, scale: number): number {
  return Math.max(0, (row * ROW_HEIGHT - viewport / 3) / scale);
}
