// The canvas's geometry: node sizes and anchors (shared with the store), client and
// canvas points, zooming about a point, fitting the nodes into view, and how a wheel
// event is read.

import type { FlowNode } from "../../gen/commands";
import { NODE_WIDTH, nodeHeight } from "../flow_kinds";

export { inputAnchor, nodeHeight, NODE_WIDTH, outputAnchor, wireControls, wirePath, wirePoints } from "../flow_kinds";

export interface View {
  x: number;
  y: number;
  zoom: number;
}

export const MIN_ZOOM = 0.25;
export const MAX_ZOOM = 2;
export const ZOOM_STEP = 1.2;
export const FIT_MARGIN = 60;
export const FIT_MAX_ZOOM = 1.2;
export const GRID_SPACING = 24;
export const BACKGROUND_DRAG_PX = 3;
export const NODE_DRAG_UNITS = 2;

export function clampZoom(zoom: number): number {
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
}

/** The view a flow's stored viewport gives (zoom 1 when missing or 0). */
export function viewOf(viewport: Partial<View> | null | undefined): View {
  if (!viewport) return { x: 0, y: 0, zoom: 1 };
  return { x: viewport.x ?? 0, y: viewport.y ?? 0, zoom: viewport.zoom ? viewport.zoom : 1 };
}

/** The canvas point under a client point; `origin` is the canvas element's top left. */
export function clientToCanvas(view: View, origin: { left: number; top: number }, cx: number, cy: number): { x: number; y: number } {
  return { x: (cx - origin.left - view.x) / view.zoom, y: (cy - origin.top - view.y) / view.zoom };
}

/** Zooms by `factor` keeping the pixel point `p` (within the canvas) in place. */
export function zoomAbout(view: View, factor: number, p: { x: number; y: number }): View {
  const zoom = clampZoom(view.zoom * factor);
  const k = zoom / view.zoom;
  return { zoom, x: p.x - (p.x - view.x) * k, y: p.y - (p.y - view.y) * k };
}

/** The view that frames every node in a canvas of `width` × `height` pixels. */
export function fitView(nodes: readonly Pick<FlowNode, "x" | "y" | "config">[], width: number, height: number): View {
  if (nodes.length === 0) return { x: 40, y: 40, zoom: 1 };
  const left = Math.min(...nodes.map((n) => n.x));
  const top = Math.min(...nodes.map((n) => n.y));
  const right = Math.max(...nodes.map((n) => n.x + NODE_WIDTH));
  const bottom = Math.max(...nodes.map((n) => n.y + nodeHeight(n.config.kind)));
  const boxWidth = right - left;
  const boxHeight = bottom - top;
  const margin = 2 * FIT_MARGIN;
  const zoom = Math.min(FIT_MAX_ZOOM, Math.max(MIN_ZOOM, Math.min((width - margin) / boxWidth, (height - margin) / boxHeight)));
  return { zoom, x: (width - boxWidth * zoom) / 2 - left * zoom, y: (height - boxHeight * zoom) / 2 - top * zoom };
}

export interface WheelLike {
  ctrlKey: boolean;
  metaKey: boolean;
  deltaX: number;
  deltaY: number;
  /** 0 pixels, 1 lines, 2 pages. */
  deltaMode: number;
}

export type WheelAction = { zoom: number } | { panX: number; panY: number };

/** A mouse wheel (or a pinch, which arrives with Ctrl) zooms; a touchpad scroll pans. */
export function readWheel(e: WheelLike): WheelAction {
  if (e.ctrlKey || e.metaKey || Math.abs(e.deltaY) >= 50 || e.deltaMode !== 0) return { zoom: Math.exp(-e.deltaY * 0.0015) };
  return { panX: -e.deltaX, panY: -e.deltaY };
}

/** Milliseconds a Delay node still waits. */
export function remainingWait(waitMs: number, startedAt: number, now: number): number {
  return Math.ceil(Math.max(0, waitMs - (now - startedAt)));
}
