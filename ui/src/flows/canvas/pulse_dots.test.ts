import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { boxesMeet, DOT_RADIUS, PulseDots, viewBox, WayCache, wayBox, wireBox, type Box } from "./pulse_dots";
import { wirePoints } from "./geometry";

describe("what of the canvas plane a view shows", () => {
  it.each([
    ["at rest", { x: 0, y: 0, zoom: 1, width: 800, height: 600 }, { left: 0, top: 0, right: 800, bottom: 600 }],
    ["panned right and down", { x: 100, y: 50, zoom: 1, width: 800, height: 600 }, { left: -100, top: -50, right: 700, bottom: 550 }],
    ["zoomed in", { x: 0, y: 0, zoom: 2, width: 800, height: 600 }, { left: 0, top: 0, right: 400, bottom: 300 }],
    ["zoomed out and panned", { x: -200, y: 0, zoom: 0.5, width: 800, height: 600 }, { left: 400, top: 0, right: 2000, bottom: 1200 }],
    ["not yet measured", { x: 0, y: 0, zoom: 1, width: 0, height: 0 }, { left: 0, top: 0, right: 0, bottom: 0 }],
  ])("%s", (_name, view, box) => {
    const shown = viewBox(view);
    for (const side of ["left", "top", "right", "bottom"] as const) expect(shown[side]).toBeCloseTo(box[side], 9);
  });

  it("a dot's box holds its whole way and its radius", () => {
    const box = wayBox([{ x: 10, y: 40 }, { x: 60, y: 20 }, { x: 110, y: 30 }]);
    expect(box).toEqual({ left: 10 - DOT_RADIUS, top: 20 - DOT_RADIUS, right: 110 + DOT_RADIUS, bottom: 40 + DOT_RADIUS });
  });

  // The box a wire's dots are kept in is known before its way is worked out: it must hold
  // every point of the way, and be no wider than the curve's control points make it.
  it.each([
    ["forward and down", { x: 0, y: 0 }, { x: 300, y: 160 }],
    ["short, so the curve reaches past its ends", { x: 0, y: 0 }, { x: 30, y: 10 }],
    ["backwards and up", { x: 500, y: 400 }, { x: 100, y: 40 }],
    ["level", { x: 0, y: 50 }, { x: 260, y: 50 }],
  ])("a wire's box holds its way: %s", (_name, from, to) => {
    const box = wireBox(from, to);
    const exact = wayBox(wirePoints(from, to, 200));
    expect(box.left).toBeLessThanOrEqual(exact.left);
    expect(box.top).toBeLessThanOrEqual(exact.top);
    expect(box.right).toBeGreaterThanOrEqual(exact.right);
    expect(box.bottom).toBeGreaterThanOrEqual(exact.bottom);
    const d = Math.max(40, Math.abs(to.x - from.x) * 0.5);
    expect(box.left).toBe(Math.min(from.x, to.x - d) - DOT_RADIUS);
    expect(box.right).toBe(Math.max(to.x, from.x + d) + DOT_RADIUS);
  });

  const shown: Box = { left: 0, top: 0, right: 100, bottom: 100 };
  it.each([
    ["inside", { left: 10, top: 10, right: 20, bottom: 20 }, true],
    ["across the left edge", { left: -50, top: 10, right: 5, bottom: 20 }, true],
    ["around the whole view", { left: -50, top: -50, right: 500, bottom: 500 }, true],
    ["touching the bottom edge", { left: 10, top: 100, right: 20, bottom: 120 }, true],
    ["left of it", { left: -50, top: 10, right: -1, bottom: 20 }, false],
    ["below it", { left: 10, top: 101, right: 20, bottom: 120 }, false],
    ["beside it diagonally", { left: 101, top: 101, right: 200, bottom: 200 }, false],
  ])("a box %s meets the view: %s", (_name, box, meets) => {
    expect(boxesMeet(box, shown)).toBe(meets);
    expect(boxesMeet(shown, box)).toBe(meets);
  });
});

/** A canvas and 2D context that record the dots drawn. */
function recordingCanvas() {
  const arcs: { x: number; y: number }[] = [];
  const ctx = {
    globalAlpha: 1,
    fillStyle: "",
    setTransform: () => undefined,
    clearRect: () => undefined,
    beginPath: () => undefined,
    fill: () => undefined,
    arc: (x: number, y: number) => arcs.push({ x, y }),
  };
  const canvas = { width: 0, height: 0, style: {} as Record<string, string>, getContext: () => ctx };
  return { canvas: canvas as unknown as HTMLCanvasElement, arcs };
}

describe("a wire's way, worked out once for its dots", () => {
  it("gives the same way for the same ends and a way of their own to other ends, starting over past its bound", () => {
    const ways = new WayCache();
    const a = ways.get({ x: 0, y: 0 }, { x: 300, y: 40 });
    expect(ways.get({ x: 0, y: 0 }, { x: 300, y: 40 })).toBe(a);
    expect(a.way).toEqual(wirePoints({ x: 0, y: 0 }, { x: 300, y: 40 }, a.way.length - 1));
    expect(a.way).toBe(a.way);
    expect(a.box).toEqual(wireBox({ x: 0, y: 0 }, { x: 300, y: 40 }));
    const b = ways.get({ x: 0, y: 0 }, { x: 300, y: 41 });
    expect(b).not.toBe(a);
    expect(b.way.at(-1)).toEqual({ x: 300, y: 41 });
    for (let i = 0; i < 5000; i++) ways.get({ x: i, y: 0 }, { x: i + 100, y: 0 });
    expect(ways.size).toBeLessThanOrEqual(2048);
    expect(ways.get({ x: 0, y: 0 }, { x: 300, y: 40 }).way).toEqual(a.way);
  });
});

describe("the pulse dots' frames", () => {
  let frames: FrameRequestCallback[] = [];
  const runFrame = () => {
    const due = frames;
    frames = [];
    for (const f of due) f(performance.now());
  };
  beforeEach(() => {
    frames = [];
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
    vi.stubGlobal("cancelAnimationFrame", () => undefined);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  const view = { x: 0, y: 0, zoom: 1, width: 400, height: 300 };
  const inView = [{ x: 20, y: 20 }, { x: 200, y: 100 }] as const;
  const outOfView = [{ x: 1000, y: 20 }, { x: 1300, y: 100 }] as const;

  it("asks for no frame for a dot on a wire out of view, and for one for a dot in view", () => {
    const dots = new PulseDots();
    dots.attach(recordingCanvas().canvas);
    dots.setView(view);
    dots.launch(...outOfView);
    expect(frames).toHaveLength(0);
    expect(dots.inFlight).toBe(1);
    dots.launch(...inView);
    expect(frames).toHaveLength(1);
  });

  it("forgets dots that faded out of view unseen when the next dot leaves", () => {
    vi.useFakeTimers({ toFake: ["performance"] });
    const dots = new PulseDots();
    dots.attach(recordingCanvas().canvas);
    dots.setView(view);
    for (let i = 0; i < 50; i++) {
      dots.launch(...outOfView);
      vi.advanceTimersByTime(100);
    }
    // Of fifty dots, one set off every 100 ms, only those of the last 900 ms still fly.
    expect(dots.inFlight).toBe(9);
    expect(frames).toHaveLength(0);
  });

  it("draws only the dots in view and stops once none is left in view, while others still fly", () => {
    vi.useFakeTimers({ toFake: ["performance", "setTimeout", "clearTimeout"] });
    const { canvas, arcs } = recordingCanvas();
    const dots = new PulseDots();
    dots.attach(canvas);
    dots.setView(view);
    dots.launch(...inView);
    vi.advanceTimersByTime(600);
    dots.launch(...outOfView);
    runFrame();
    expect(arcs).toHaveLength(1);
    expect(arcs[0].x).toBeLessThan(view.width);
    expect(canvas.width).toBe(400);
    // The dot in view has faded out; the other is still on its way.
    vi.advanceTimersByTime(400);
    runFrame();
    expect(arcs).toHaveLength(1);
    expect(frames).toHaveLength(0);
    expect(dots.inFlight).toBe(1);
    // Emptied, it keeps its pixels for the next dots.
    vi.advanceTimersByTime(5000);
    expect(canvas.width).toBe(400);
  });

  it("keeps the canvas's size while dots come into view again before it would shrink", () => {
    vi.useFakeTimers({ toFake: ["performance", "setTimeout", "clearTimeout"] });
    const { canvas } = recordingCanvas();
    const dots = new PulseDots();
    dots.attach(canvas);
    dots.setView(view);
    for (let round = 0; round < 3; round++) {
      dots.launch(...inView);
      runFrame();
      expect(canvas.width).toBe(400);
      vi.advanceTimersByTime(1000);
      runFrame();
      vi.advanceTimersByTime(900);
      expect(canvas.width).toBe(400);
    }
    expect(canvas.width).toBe(400);
    dots.clear();
    expect(canvas.width).toBe(400);
    expect(frames).toHaveLength(0);
  });

  it("has pixels for the view before any dot and sizes them again only when the view's size changes", () => {
    const { canvas } = recordingCanvas();
    const dots = new PulseDots();
    dots.attach(canvas);
    dots.setView(view);
    // Before any dot: the first one draws without sizing anything.
    expect([canvas.width, canvas.height]).toEqual([400, 300]);
    dots.setView({ ...view, width: 500 });
    expect([canvas.width, canvas.height]).toEqual([500, 300]);
    // Panning, zooming and drawing write no size.
    const sized = vi.fn();
    Object.defineProperty(canvas, "width", { get: () => 500, set: sized, configurable: true });
    Object.defineProperty(canvas, "height", { get: () => 300, set: sized, configurable: true });
    dots.setView({ ...view, width: 500, x: -300, zoom: 0.5 });
    dots.launch(...inView);
    runFrame();
    dots.setView({ ...view, width: 500, x: 40, y: 10, zoom: 1.5 });
    runFrame();
    expect(sized).not.toHaveBeenCalled();
    // The canvas's box is the page's.
    expect(canvas.style).toEqual({});
  });

  it("draws a flying dot once the view comes onto its wire", () => {
    const { canvas, arcs } = recordingCanvas();
    const dots = new PulseDots();
    dots.attach(canvas);
    dots.setView(view);
    dots.launch(...outOfView);
    expect(frames).toHaveLength(0);
    dots.setView({ ...view, x: -1000 });
    expect(frames).toHaveLength(1);
    runFrame();
    expect(arcs).toHaveLength(1);
    expect(frames).toHaveLength(1);
  });
});
