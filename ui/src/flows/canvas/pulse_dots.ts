// The dots a run sends along the wires, drawn on one 2D canvas over the wires and under
// the nodes. Every dot in flight is a few numbers; one animation-frame loop, running only
// while a dot is in flight, clears the canvas and draws them all, so that however many
// wires fire at once the page neither adds elements nor lays anything out for them.

import { wirePoints } from "./geometry";

interface Point {
  x: number;
  y: number;
}

/** A pulse's dot travels the wire in PULSE_TRAVEL_MS and fades out by PULSE_FADE_MS, opaque
 *  for the first 70 % of that. */
export const PULSE_TRAVEL_MS = 700;
export const PULSE_FADE_MS = 900;
const OPAQUE_UNTIL = 0.7;
export const DOT_RADIUS = 5;
const DOT_COLOUR = "#22c55e";
/** Steps of a dot's way: each a straight stretch of equal length along the curve. */
const WAY_STEPS = 10;

/** Where a dot is `elapsedMs` after it set off along `way` (even steps from the source to
 *  the target) and how opaque; null once it has faded out. */
export function dotAt(way: readonly Point[], elapsedMs: number): { x: number; y: number; alpha: number } | null {
  if (elapsedMs >= PULSE_FADE_MS || way.length === 0) return null;
  const t = Math.max(0, elapsedMs);
  const along = Math.min(1, t / PULSE_TRAVEL_MS) * (way.length - 1);
  const i = Math.min(way.length - 2, Math.floor(along));
  const p = way[Math.max(0, i)];
  const q = way[Math.min(way.length - 1, Math.max(0, i) + 1)];
  const f = way.length === 1 ? 0 : along - Math.max(0, i);
  const fadeFrom = OPAQUE_UNTIL * PULSE_FADE_MS;
  const alpha = t <= fadeFrom ? 1 : Math.max(0, 1 - (t - fadeFrom) / (PULSE_FADE_MS - fadeFrom));
  return { x: p.x + (q.x - p.x) * f, y: p.y + (q.y - p.y) * f, alpha };
}

/** What the canvas shows: the view (pan and zoom) and the canvas's size in pixels. */
export interface DotView {
  x: number;
  y: number;
  zoom: number;
  width: number;
  height: number;
}

interface Dot {
  way: Point[];
  startedAt: number;
}

export class PulseDots {
  private dots: Dot[] = [];
  private canvas: HTMLCanvasElement | null = null;
  private view: DotView = { x: 0, y: 0, zoom: 1, width: 0, height: 0 };
  private frame = 0;
  private sized = "";
  private painted = false;

  attach(canvas: HTMLCanvasElement | null): void {
    this.canvas = canvas;
    this.sized = "";
  }

  /** The canvas follows the view: it covers the visible part of the canvas plane. */
  setView(view: DotView): void {
    this.view = view;
    if (this.dots.length > 0) this.schedule();
  }

  /** Sends one dot from `from` to `to`, leaving now. */
  launch(from: Point, to: Point): void {
    this.dots.push({ way: wirePoints(from, to, WAY_STEPS), startedAt: performance.now() });
    this.schedule();
  }

  /** Dots still in flight. */
  get inFlight(): number {
    return this.dots.length;
  }

  /** Forgets every dot and stops drawing. */
  clear(): void {
    this.dots = [];
    if (this.frame && typeof cancelAnimationFrame === "function") cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.wipe();
  }

  private schedule(): void {
    if (this.frame || typeof requestAnimationFrame !== "function") return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.draw(performance.now());
    });
  }

  private draw(now: number): void {
    this.dots = this.dots.filter((d) => now - d.startedAt < PULSE_FADE_MS);
    const canvas = this.canvas;
    const ctx = canvas?.getContext("2d");
    if (!canvas || !ctx) return;
    const v = this.view;
    const ratio = globalThis.devicePixelRatio || 1;
    const size = `${v.width}x${v.height}x${ratio}x${v.x}x${v.y}x${v.zoom}`;
    if (size !== this.sized) {
      this.sized = size;
      const w = Math.max(1, Math.round(v.width * ratio));
      const h = Math.max(1, Math.round(v.height * ratio));
      if (canvas.width !== w) canvas.width = w;
      if (canvas.height !== h) canvas.height = h;
      // In the layer's own units: the layer scales it back to the canvas's pixels.
      Object.assign(canvas.style, {
        left: `${-v.x / v.zoom}px`,
        top: `${-v.y / v.zoom}px`,
        width: `${v.width / v.zoom}px`,
        height: `${v.height / v.zoom}px`,
      });
    }
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    this.painted = this.dots.length > 0;
    if (!this.painted) {
      this.park();
      return;
    }
    ctx.setTransform(ratio * v.zoom, 0, 0, ratio * v.zoom, ratio * v.x, ratio * v.y);
    ctx.fillStyle = DOT_COLOUR;
    for (const dot of this.dots) {
      const at = dotAt(dot.way, now - dot.startedAt);
      if (!at) continue;
      ctx.globalAlpha = at.alpha;
      ctx.beginPath();
      ctx.arc(at.x, at.y, DOT_RADIUS, 0, 2 * Math.PI);
      ctx.fill();
    }
    ctx.globalAlpha = 1;
    this.schedule();
  }

  private wipe(): void {
    if (!this.painted || !this.canvas) return;
    const ctx = this.canvas.getContext("2d");
    ctx?.setTransform(1, 0, 0, 1, 0, 0);
    ctx?.clearRect(0, 0, this.canvas.width, this.canvas.height);
    this.painted = false;
    this.park();
  }

  /** With no dot in flight the canvas shrinks to nothing: it covers nothing of the page and
   *  holds no pixels until the next dot. */
  private park(): void {
    const canvas = this.canvas;
    if (!canvas) return;
    canvas.width = 0;
    canvas.height = 0;
    Object.assign(canvas.style, { width: "0px", height: "0px" });
    this.sized = "";
  }
}
