// The node kinds of a flow: title, output ports, default configuration, the palette of
// kinds a user can add, and the canvas geometry the views share.

import type { FlowNodeConfig } from "../gen/commands";

export type FlowNodeKind = FlowNodeConfig["kind"];
export type PortTone = "neutral" | "green" | "red" | "blue";

export interface FlowPort {
  id: string;
  label: string;
  tone: PortTone;
}

export interface FlowKindInfo {
  title: string;
  ports: FlowPort[];
  defaults: () => FlowNodeConfig;
}

const next: FlowPort = { id: "out", label: "Next", tone: "neutral" };

export const FLOW_KINDS: Record<FlowNodeKind, FlowKindInfo> = {
  start: { title: "Start", ports: [next], defaults: () => ({ kind: "start", trigger: "manual", every_secs: 300 }) },
  http: {
    title: "HTTP Request",
    ports: [
      { id: "out", label: "Response", tone: "green" },
      { id: "error", label: "Error", tone: "red" },
    ],
    defaults: () => ({
      kind: "http",
      request_id: null,
      method: "GET",
      url: "",
      headers: [],
      body: "",
      body_language: "json",
      disabled_body_paths: [],
      fail_on_error_status: false,
      fail_on_test_failure: false,
    }),
  },
  condition: {
    title: "Condition",
    ports: [
      { id: "true", label: "True", tone: "green" },
      { id: "false", label: "False", tone: "red" },
    ],
    defaults: () => ({ kind: "condition", expression: "$.status == 200" }),
  },
  loop: {
    title: "For Each",
    ports: [
      { id: "each", label: "Each item", tone: "blue" },
      { id: "done", label: "Done", tone: "neutral" },
    ],
    defaults: () => ({ kind: "loop", items: "$.body.items", max_iterations: 1000, continue_on_error: false }),
  },
  delay: { title: "Delay", ports: [next], defaults: () => ({ kind: "delay", ms: 500 }) },
  transform: {
    title: "Set Variables",
    ports: [next],
    defaults: () => ({ kind: "transform", assignments: [{ name: "token", expression: "$.body.token", enabled: true }] }),
  },
};

/** Every kind but Start has one input. */
export function hasInput(kind: FlowNodeKind): boolean {
  return kind !== "start";
}

/** A kind with more than one output port. */
export function isBranching(kind: FlowNodeKind): boolean {
  return FLOW_KINDS[kind].ports.length > 1;
}

export interface PaletteEntry {
  kind: FlowNodeKind;
  title: string;
  hint: string;
}

/** What the node palette offers, in its order; a new flow already has its Start node. */
export const FLOW_PALETTE: PaletteEntry[] = [
  { kind: "http", title: "HTTP Request", hint: "Send a request defined in the node" },
  { kind: "condition", title: "Condition", hint: "If / else on an expression like $.status == 200" },
  { kind: "delay", title: "Delay", hint: "Wait N milliseconds" },
  { kind: "transform", title: "Set Variables", hint: "Extract values for later nodes" },
  { kind: "loop", title: "For Each", hint: "Repeat steps for every item of a list" },
];

/** The drag-and-drop type that carries a palette kind. */
export const FLOW_NODE_DRAG_TYPE = "application/x-corvanite-flow-node";

// Canvas geometry, in canvas units.
export const NODE_WIDTH = 224;
export const NODE_HEADER_HEIGHT = 32;
export const NODE_BODY_HEIGHT = 40;
export const PORT_ROW_HEIGHT = 20;

export function nodeHeight(kind: FlowNodeKind): number {
  const base = NODE_HEADER_HEIGHT + NODE_BODY_HEIGHT;
  return isBranching(kind) ? base + FLOW_KINDS[kind].ports.length * PORT_ROW_HEIGHT + 4 : base;
}

export interface Point {
  x: number;
  y: number;
}

export function inputAnchor(node: Point): Point {
  return { x: node.x, y: node.y + NODE_HEADER_HEIGHT / 2 };
}

/** The anchor of output port `portIndex` (from 0). */
export function outputAnchor(node: Point, kind: FlowNodeKind, portIndex: number): Point {
  if (!isBranching(kind)) return { x: node.x + NODE_WIDTH, y: node.y + NODE_HEADER_HEIGHT / 2 };
  return { x: node.x + NODE_WIDTH, y: node.y + NODE_HEADER_HEIGHT + NODE_BODY_HEIGHT + portIndex * PORT_ROW_HEIGHT + PORT_ROW_HEIGHT / 2 };
}

/** The two inner control points of the wire's curve between two anchors. */
export function wireControls(from: Point, to: Point): [Point, Point] {
  const d = Math.max(40, Math.abs(to.x - from.x) * 0.5);
  return [
    { x: from.x + d, y: from.y },
    { x: to.x - d, y: to.y },
  ];
}

/** The wire between two anchors: a cubic curve leaving and entering horizontally. */
export function wirePath(from: Point, to: Point): string {
  const [c1, c2] = wireControls(from, to);
  return `M ${from.x} ${from.y} C ${c1.x} ${c1.y}, ${c2.x} ${c2.y}, ${to.x} ${to.y}`;
}

/** Samples along the wire's curve per point handed out: enough that equal steps read as even. */
const WIRE_SAMPLES = 64;

/** `steps + 1` points along the wire of `wirePath`, equally far apart along the curve, from
 *  `from` to `to`. Worked out from the curve itself, so that no drawn path has to be measured
 *  (measuring one makes the browser lay out the page first). */
export function wirePoints(from: Point, to: Point, steps: number): Point[] {
  const [c1, c2] = wireControls(from, to);
  const at = (t: number): Point => {
    const u = 1 - t;
    const a = u * u * u;
    const b = 3 * u * u * t;
    const c = 3 * u * t * t;
    const e = t * t * t;
    return { x: a * from.x + b * c1.x + c * c2.x + e * to.x, y: a * from.y + b * c1.y + c * c2.y + e * to.y };
  };
  const samples = [at(0)];
  const lengths = [0];
  for (let i = 1; i <= WIRE_SAMPLES; i++) {
    const p = at(i / WIRE_SAMPLES);
    const q = samples[i - 1];
    samples.push(p);
    lengths.push(lengths[i - 1] + Math.hypot(p.x - q.x, p.y - q.y));
  }
  const total = lengths[WIRE_SAMPLES];
  const count = Math.max(1, Math.floor(steps));
  const points: Point[] = [];
  let j = 1;
  for (let k = 0; k <= count; k++) {
    const want = (total * k) / count;
    while (j < WIRE_SAMPLES && lengths[j] < want) j++;
    const span = lengths[j] - lengths[j - 1];
    const f = span > 0 ? Math.min(1, Math.max(0, (want - lengths[j - 1]) / span)) : 0;
    const p = samples[j - 1];
    const q = samples[j];
    points.push({ x: p.x + (q.x - p.x) * f, y: p.y + (q.y - p.y) * f });
  }
  return points;
}
