// The dots a run sends along the wires, drawn on one 2D canvas over the wires and under
// the nodes. Every dot in flight is a few numbers; one animation-frame loop, running only
// while a dot flies on a wire in view, clears the canvas and draws those dots, so that
// however many wires fire at once the page neither adds elements nor lays anything out for
// them, and dots flying out of view cost no frame and no redraw of the view. The canvas's
// box is the page's (the size of the view); its pixels are sized here to the view, only
// when the view's size changes, so a run's first dot sizes nothing.

import { wireControls, wirePoints } from "./geometry";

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

/** A box in the canvas plane's units. */
export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The box a dot can be seen in on its whole way: the way's points and the dot's radius. */
export function wayBox(way: readonly Point[]): Box {
  const box = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
  for (const p of way) {
    box.left = Math.min(box.left, p.x - DOT_RADIUS);
    box.top = Math.min(box.top, p.y - DOT_RADIUS);
    box.right = Math.max(box.right, p.x + DOT_RADIUS);
    box.bottom = Math.max(box.bottom, p.y + DOT_RADIUS);
  }
  return box;
}

/** The part of the canvas plane the view shows. */
export function viewBox(v: DotView): Box {
  const zoom = v.zoom || 1;
  return { left: -v.x / zoom, top: -v.y / zoom, right: (v.width - v.x) / zoom, bottom: (v.height - v.y) / zoom };
}

/** Whether two boxes share any point (touching edges count). */
export function boxesMeet(a: Box, b: Box): boolean {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

/** A wire's dot path: the box its dots stay in, known at once, and its way, worked out
 *  when a dot on it is first drawn. */
export interface WireWay {
  readonly box: Box;
  readonly way: Point[];
}

interface Dot {
  wire: WireWay;
  startedAt: number;
}

/** Wires' ways, kept once worked out. */
const KEPT_WAYS = 2048;

/** The box a dot on the wire between two anchors stays in: the curve lies within its end
 *  and control points, so their box with the dot's radius holds the whole way. Four points,
 *  where the way itself is sampled along the curve. */
export function wireBox(from: Point, to: Point): Box {
  return wayBox([from, ...wireControls(from, to), to]);
}

/** A wire's way, worked out on first use: a run's first frame starts a dot on hundreds of
 *  wires, most of them out of view, whose dots are never drawn. */
class LazyWay implements WireWay {
  readonly box: Box;
  private readonly from: Point;
  private readonly to: Point;
  private points: Point[] | null = null;

  constructor(from: Point, to: Point) {
    this.from = from;
    this.to = to;
    this.box = wireBox(from, to);
  }

  get way(): Point[] {
    this.points ??= wirePoints(this.from, this.to, WAY_STEPS);
    return this.points;
  }
}

/** The box and way of a dot from one point to another, kept for a wire's ends and shared by
 *  every dot sent along it: a run's frame starts a dot on hundreds of wires, and the same
 *  wires fire again on the next run. Past KEPT_WAYS ends (nodes moved about many times) it
 *  starts over. */
export class WayCache {
  private ways = new Map<string, WireWay>();

  get(from: Point, to: Point): WireWay {
    const key = `${from.x},${from.y},${to.x},${to.y}`;
    let found = this.ways.get(key);
    if (!found) {
      if (this.ways.size >= KEPT_WAYS) this.ways.clear();
      found = new LazyWay({ x: from.x, y: from.y }, { x: to.x, y: to.y });
      this.ways.set(key, found);
    }
    return found;
  }

  get size(): number {
    return this.ways.size;
  }
}

export class PulseDots {
  private dots: Dot[] = [];
  private canvas: HTMLCanvasElement | null = null;
  private view: DotView = { x: 0, y: 0, zoom: 1, width: 0, height: 0 };
  private frame = 0;
  private sized = "";
  private painted = false;
  private readonly ways = new WayCache();

  attach(canvas: HTMLCanvasElement | null): void {
    this.canvas = canvas;
    this.sized = "";
    this.size();
  }

  /** The canvas follows the view: it covers the visible part of the canvas plane. */
  setView(view: DotView): void {
    this.view = view;
    this.size();
    const shown = viewBox(view);
    if (this.painted || this.dots.some((d) => boxesMeet(d.wire.box, shown))) this.schedule();
  }

  /** Sends one dot from `from` to `to`, leaving now; a dot on a wire out of view asks for
   *  no frame (the view coming onto its wire draws it). */
  launch(from: Point, to: Point): void {
    const wire = this.ways.get(from, to);
    const now = performance.now();
    // Dots that faded out unseen leave here: no frame comes for dots out of view. They left
    // in the order they set off.
    let gone = 0;
    while (gone < this.dots.length && now - this.dots[gone].startedAt >= PULSE_FADE_MS) gone++;
    if (gone > 0) this.dots.splice(0, gone);
    this.dots.push({ wire, startedAt: now });
    if (boxesMeet(wire.box, viewBox(this.view))) this.schedule();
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
    const shown = viewBox(v);
    const seen = this.dots.filter((d) => boxesMeet(d.wire.box, shown));
    if (seen.length === 0) {
      // Nothing to draw in view: the canvas empties and the loop stops until a dot comes
      // into view.
      this.wipe();
      return;
    }
    const ratio = this.size();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    this.painted = true;
    ctx.setTransform(ratio * v.zoom, 0, 0, ratio * v.zoom, ratio * v.x, ratio * v.y);
    ctx.fillStyle = DOT_COLOUR;
    for (const dot of seen) {
      const at = dotAt(dot.wire.way, now - dot.startedAt);
      if (!at) continue;
      ctx.globalAlpha = at.alpha;
      ctx.beginPath();
      ctx.arc(at.x, at.y, DOT_RADIUS, 0, 2 * Math.PI);
      ctx.fill();
    }
    ctx.globalAlpha = 1;
    this.schedule();
  }

  /** Gives the canvas pixels for the view at the screen's ratio when the view's size or the
   *  ratio changed (the canvas's box on the page follows the view by itself); answers the
   *  ratio. */
  private size(): number {
    const ratio = globalThis.devicePixelRatio || 1;
    const canvas = this.canvas;
    const v = this.view;
    if (!canvas || v.width <= 0 || v.height <= 0) return ratio;
    const size = `${v.width}x${v.height}x${ratio}`;
    if (size !== this.sized) {
      this.sized = size;
      const w = Math.max(1, Math.round(v.width * ratio));
      const h = Math.max(1, Math.round(v.height * ratio));
      if (canvas.width !== w) canvas.width = w;
      if (canvas.height !== h) canvas.height = h;
      this.painted = false;
    }
    return ratio;
  }

  /** Empties the canvas (it keeps its pixels: taking them again for the next dots would lay
   *  the canvas out again, and its layer with it). */
  private wipe(): void {
    if (!this.painted || !this.canvas) return;
    const ctx = this.canvas.getContext("2d");
    ctx?.setTransform(1, 0, 0, 1, 0, 0);
    ctx?.clearRect(0, 0, this.canvas.width, this.canvas.height);
    this.painted = false;
  }
}
