import { describe, expect, it } from "vitest";
import type { FlowNode, FlowNodeConfig } from "../../gen/commands";
import { FLOW_KINDS } from "../flow_kinds";
import { freshNodeRun } from "../flow_rules";
import { fitView, inputAnchor, nodeHeight, outputAnchor, readWheel, remainingWait, viewOf, wirePath, wirePoints, zoomAbout } from "./geometry";
import { noteLine, nodeSummary, routingText } from "./node_texts";
import { Braces } from "lucide-solid";
import { FLOW_GLYPHS, nodeGlyph } from "../flow_glyphs";
import { canvasKeyAction } from "./interactions";
import { dotAt, PULSE_FADE_MS, PULSE_TRAVEL_MS } from "./pulse_dots";

describe("node geometry", () => {
  it.each([
    ["start", 72],
    ["delay", 72],
    ["transform", 72],
    ["http", 116],
    ["condition", 116],
    ["loop", 116],
  ] as const)("a %s node is %d tall", (kind, height) => expect(nodeHeight(kind)).toBe(height));

  it("anchors sit on the edges", () => {
    expect(inputAnchor({ x: 10, y: 20 })).toEqual({ x: 10, y: 36 });
    expect(outputAnchor({ x: 10, y: 20 }, "delay", 0)).toEqual({ x: 234, y: 36 });
    expect(outputAnchor({ x: 10, y: 20 }, "condition", 0)).toEqual({ x: 234, y: 102 });
    expect(outputAnchor({ x: 10, y: 20 }, "condition", 1)).toEqual({ x: 234, y: 122 });
  });

  it.each([
    [{ x: 0, y: 0 }, { x: 20, y: 10 }, "M 0 0 C 40 0, -20 10, 20 10"],
    [{ x: 0, y: 0 }, { x: 300, y: 50 }, "M 0 0 C 150 0, 150 50, 300 50"],
    [{ x: 300, y: 0 }, { x: 0, y: 0 }, "M 300 0 C 450 0, -150 0, 0 0"],
  ])("wire %j → %j", (from, to, path) => expect(wirePath(from, to)).toBe(path));

  it.each([
    ["a straight wire", { x: 0, y: 0 }, { x: 300, y: 0 }],
    ["a wire down and right", { x: 0, y: 0 }, { x: 300, y: 120 }],
    ["a wire back to the left", { x: 300, y: 0 }, { x: 0, y: 90 }],
  ])("a dot's way along %s starts and ends on the anchors in even steps", (_name, from, to) => {
    const points = wirePoints(from, to, 10);
    expect(points).toHaveLength(11);
    expect(points[0].x).toBeCloseTo(from.x, 6);
    expect(points[0].y).toBeCloseTo(from.y, 6);
    expect(points[10].x).toBeCloseTo(to.x, 6);
    expect(points[10].y).toBeCloseTo(to.y, 6);
    // Fine steps, so that each step's straight distance is its length along the curve.
    const fine = wirePoints(from, to, 200);
    const steps = fine.slice(1).map((p, i) => Math.hypot(p.x - fine[i].x, p.y - fine[i].y));
    const mean = steps.reduce((a, b) => a + b, 0) / steps.length;
    for (const step of steps) expect(Math.abs(step - mean) / mean).toBeLessThan(0.15);
  });

  it("a dot's way on a straight wire is the line itself", () => {
    expect(wirePoints({ x: 0, y: 0 }, { x: 100, y: 0 }, 4).map((p) => Math.round(p.x))).toEqual([0, 25, 50, 75, 100]);
  });
});

describe("zoom and fit", () => {
  const centre = { x: 400, y: 300 };
  it.each([
    [1.9, 1.2, 2],
    [0.3, 1 / 1.2, 0.25],
    [1, 1.2, 1.2],
  ])("zoom %d × %d gives %d", (zoom, factor, expected) => expect(zoomAbout({ x: 0, y: 0, zoom }, factor, centre).zoom).toBeCloseTo(expected));

  it("keeps the point under the pointer in place", () => {
    const before = { x: 30, y: -20, zoom: 1 };
    const after = zoomAbout(before, 1.2, { x: 130, y: 80 });
    const canvasPoint = (v: typeof before) => ({ x: (130 - v.x) / v.zoom, y: (80 - v.y) / v.zoom });
    expect(canvasPoint(after).x).toBeCloseTo(canvasPoint(before).x);
    expect(canvasPoint(after).y).toBeCloseTo(canvasPoint(before).y);
  });

  it("fits one Start node at no more than 1.2", () => {
    const start = { x: 0, y: 0, config: FLOW_KINDS.start.defaults() };
    const view = fitView([start], 1200, 800);
    expect(view.zoom).toBe(1.2);
    expect(view.x).toBeCloseTo((1200 - 224 * 1.2) / 2);
    expect(fitView([], 1200, 800)).toEqual({ x: 40, y: 40, zoom: 1 });
  });

  it("fits a wide flow below 1 and never below 0.25", () => {
    const nodes = [0, 5000].map((x) => ({ x, y: 0, config: { kind: "delay", ms: 1 } as FlowNodeConfig }));
    expect(fitView(nodes, 1200, 800).zoom).toBe(0.25);
    expect(fitView(nodes.map((n) => ({ ...n, x: n.x / 5 })), 1200, 800).zoom).toBeCloseTo(1080 / 1224);
  });

  it("reads a missing or zero zoom as 1", () => {
    expect(viewOf(null)).toEqual({ x: 0, y: 0, zoom: 1 });
    expect(viewOf({ x: 5, y: 6, zoom: 0 })).toEqual({ x: 5, y: 6, zoom: 1 });
  });
});

describe("the wheel", () => {
  const wheel = (patch: Partial<Parameters<typeof readWheel>[0]>) => readWheel({ ctrlKey: false, metaKey: false, deltaX: 3, deltaY: 10, deltaMode: 0, ...patch });
  it.each([
    ["Ctrl", { ctrlKey: true }, "zoom"],
    ["Meta", { metaKey: true }, "zoom"],
    ["a mouse notch", { deltaY: -100 }, "zoom"],
    ["line mode", { deltaMode: 1 }, "zoom"],
    ["page mode", { deltaMode: 2 }, "zoom"],
    ["a touchpad scroll", {}, "pan"],
  ] as const)("%s: %s", (_name, patch, kind) => expect("zoom" in wheel(patch) ? "zoom" : "pan").toBe(kind));

  it("pans against the scroll and zooms by e^(−deltaY × 0.0015)", () => {
    expect(wheel({})).toEqual({ panX: -3, panY: -10 });
    expect((wheel({ ctrlKey: true }) as { zoom: number }).zoom).toBeCloseTo(Math.exp(-0.015));
  });
});

describe("node texts", () => {
  const node = (id: string, config: FlowNodeConfig, label = ""): FlowNode => ({ id, key: id, label, x: 0, y: 0, config });
  const cond = node("c", { kind: "condition", expression: "$.ok" });
  const get = node("g", { kind: "http", url: "http://x" }, "Get profile");
  const delay = node("d", { kind: "delay", ms: 500 });
  const flow = {
    nodes: [cond, get, delay],
    edges: [
      { id: "e1", source: "c", source_port: "true", target: "g" },
      { id: "e2", source: "c", source_port: "false", target: "d" },
    ],
  };

  it("sums a condition up by where its ports lead, else by its expression, else No expression", () => {
    const routing = `true → Get profile · false → Delay ${(500).toLocaleString()} ms`;
    expect(routingText(cond, flow)).toBe(routing);
    expect(nodeSummary(cond, flow, () => undefined)).toBe(routing);
    expect(nodeSummary(cond, { nodes: flow.nodes, edges: flow.edges.slice(1) }, () => undefined)).toBe(`false → Delay ${(500).toLocaleString()} ms`);
    expect(nodeSummary(cond, { nodes: flow.nodes, edges: [] }, () => undefined)).toBe("$.ok");
    // A wire to a node that is gone routes nowhere.
    expect(nodeSummary(cond, { nodes: [cond], edges: flow.edges }, () => undefined)).toBe("$.ok");
    const blank = node("c", { kind: "condition", expression: " " });
    expect(nodeSummary(blank, flow, () => undefined)).toBe(routing);
    expect(nodeSummary(blank, { nodes: flow.nodes, edges: [] }, () => undefined)).toBe("No expression");
  });

  it.each([
    [{ kind: "start", trigger: "schedule", every_secs: 120 }, "scheduled · every 2 min"],
    [{ kind: "start", trigger: "schedule" }, "scheduled · every 5 min"],
    [{ kind: "start" }, "manual · or Schedules"],
    [{ kind: "http", request_id: "r1" }, "saved request · Login"],
    [{ kind: "http", request_id: "gone" }, "saved request · missing"],
    [{ kind: "http", method: "POST", url: "http://a/b" }, "POST http://a/b"],
    [{ kind: "http" }, "No URL yet"],
    [{ kind: "condition", expression: " " }, "No expression"],
    [{ kind: "loop", items: "" }, "over ?"],
    [{ kind: "loop", items: "$.body.items" }, "over $.body.items"],
    [{ kind: "transform", assignments: [{ name: "a", expression: "1" }, { name: " ", expression: "2" }, { name: "b", expression: "3", enabled: false }] }, "a"],
    [{ kind: "transform", assignments: [] }, "No variables"],
  ] as [FlowNodeConfig, string][])("%j reads %s", (config, summary) => {
    expect(nodeSummary(node("n", config), { nodes: [], edges: [] }, (id) => (id === "r1" ? "Login" : undefined))).toBe(summary);
  });

  it.each([
    [1000, 0, 400.2, "600 ms left"],
    [1000, 0, 1500, "0 ms left"],
  ])("a wait of %d started at %d reads at %d: %s", (waitMs, startedAt, now, text) => {
    expect(noteLine({ ...freshNodeRun(), state: "running", waitMs, startedAt }, now)?.text).toBe(text);
    expect(remainingWait(waitMs, startedAt, now)).toBe(Number.parseInt(text));
  });

  it("a failed node shows its error, else its detail", () => {
    expect(noteLine({ ...freshNodeRun(), state: "failed", error: "boom", detail: "500" }, 0)).toEqual({ text: "boom", error: true });
    expect(noteLine({ ...freshNodeRun(), state: "failed", detail: "500" }, 0)).toEqual({ text: "500", error: true });
    expect(noteLine({ ...freshNodeRun(), state: "success", detail: "200" }, 0)).toBeNull();
  });
});

describe("canvas keys", () => {
  const key = (k: string, mods: { ctrlKey?: boolean; metaKey?: boolean } = {}, target: EventTarget | null = null) =>
    canvasKeyAction({ key: k, ctrlKey: false, metaKey: false, ...mods, target });
  it.each([
    ["Enter", { ctrlKey: true }, "run"],
    ["Enter", { metaKey: true }, "run"],
    ["s", { ctrlKey: true }, "save"],
    ["d", { ctrlKey: true }, "duplicate"],
    ["0", { ctrlKey: true }, "fit"],
    ["Delete", {}, "delete"],
    ["Backspace", {}, "delete"],
    ["Escape", {}, "clear"],
    ["d", {}, null],
    ["Enter", {}, null],
  ] as const)("%s %j: %s", (k, mods, action) => expect(key(k, mods)).toBe(action));

  it("leaves keys typed into a field alone", () => {
    const input = { closest: (sel: string) => (sel.includes("input") ? {} : null) } as unknown as EventTarget;
    expect(key("Delete", {}, input)).toBeNull();
    expect(key("Enter", { ctrlKey: true }, input)).toBeNull();
  });
});

describe("node glyphs", () => {
  const protocols: Record<string, string> = { gql: "graphql", rest: "http" };
  const of = (id: string) => protocols[id];
  it("give a request node running a saved GraphQL request its own glyph, every other node its kind's", () => {
    expect(nodeGlyph({ kind: "http", request_id: "gql" }, of)).toBe(Braces);
    expect(nodeGlyph({ kind: "http", request_id: "rest" }, of)).toBe(FLOW_GLYPHS.http);
    expect(nodeGlyph({ kind: "http", request_id: "gone" }, of)).toBe(FLOW_GLYPHS.http);
    expect(nodeGlyph({ kind: "http", url: "http://x" }, of)).toBe(FLOW_GLYPHS.http);
    for (const kind of ["start", "condition", "loop", "delay", "transform"] as const) {
      expect(nodeGlyph(FLOW_KINDS[kind].defaults(), of)).toBe(FLOW_GLYPHS[kind]);
    }
    expect(new Set(Object.values(FLOW_GLYPHS)).size).toBe(6);
  });
});

describe("a pulse dot's flight", () => {
  const way = wirePoints({ x: 0, y: 0 }, { x: 300, y: 120 }, 10);
  it.each([
    ["sets off on the source anchor, opaque", 0, way[0], 1],
    ["is halfway along the way at half the travel time", 350, way[5], 1],
    ["is a tenth along after a tenth of the travel time", 70, way[1], 1],
    ["is on the target anchor, fading, at the end of its travel", 700, way[10], 1 - 70 / 270],
    ["stays on the target anchor once there", 800, way[10], 1 - 170 / 270],
    ["is still opaque at 70 % of its life", 630, way[9], 1],
    ["is half faded halfway through the fade", 765, way[10], 0.5],
  ])("%s", (_name, elapsed, where, alpha) => {
    const at = dotAt(way, elapsed);
    expect(at?.x).toBeCloseTo(where.x, 6);
    expect(at?.y).toBeCloseTo(where.y, 6);
    expect(at?.alpha).toBeCloseTo(alpha, 6);
  });

  it.each([PULSE_FADE_MS, PULSE_FADE_MS + 1, 10_000])("is gone %d ms after it set off", (elapsed) => expect(dotAt(way, elapsed)).toBeNull());

  it("takes the travel time to reach the end", () => expect(PULSE_TRAVEL_MS).toBe(700));
});
