// The flow canvas: a pannable, zoomable surface with the open flow's nodes and wires,
// the run on display drawn on them, and the editing gestures (drag, wire, drop, keys).

import { createEffect, createMemo, createSelector, createSignal, For, on, onCleanup, onMount, Show } from "solid-js";
import { Maximize, Minus, Plus } from "lucide-solid";
import type { FlowEdge } from "../../gen/commands";
import { showToast } from "../../workbench/toasts";
import { FLOW_KINDS, FLOW_NODE_DRAG_TYPE, type FlowNodeKind } from "../flow_kinds";
import {
  addNode,
  connectNodes,
  deleteEdge,
  deleteNode,
  duplicateNode,
  flowState,
  flushFlowSave,
  moveNode,
  runFlow,
  selectEdge,
  selectNode,
  setFlowState,
  setViewport,
} from "../flow_store";
import { flowRunState } from "../flow_run_store";
import {
  BACKGROUND_DRAG_PX,
  clientToCanvas,
  fitView,
  GRID_SPACING,
  inputAnchor,
  NODE_DRAG_UNITS,
  outputAnchor,
  readWheel,
  viewOf,
  wirePath,
  zoomAbout,
  ZOOM_STEP,
  type View,
} from "./geometry";
import { canvasKeyAction, nodeAt } from "./interactions";
import { NodeCard, PORT_COLOURS } from "./NodeCard";
import { PulseDots } from "./pulse_dots";

interface PendingWire {
  source: string;
  port: string;
  from: { x: number; y: number };
  to: { x: number; y: number };
}

let centreLookup: (() => { x: number; y: number }) | undefined;

/** The canvas point in the middle of the mounted canvas; (200, 200) without one. */
export function canvasCentre(): { x: number; y: number } {
  return centreLookup?.() ?? { x: 200, y: 200 };
}

/** Dots one wire starts in one frame, however often it fired in it. */
const MAX_DOTS_AT_ONCE = 3;

function wireColour(tone: string): string {
  return tone === "red" ? "#ef4444" : tone === "blue" ? "#8b5cf6" : "#22c55e";
}

export function FlowCanvas() {
  let el!: HTMLDivElement;
  const [view, setView] = createSignal<View>(viewOf(flowState.current?.viewport));
  const [pending, setPending] = createSignal<PendingWire | null>(null);
  const [hover, setHover] = createSignal<string | null>(null);
  const [now, setNow] = createSignal(performance.now());
  const [size, setSize] = createSignal({ width: 0, height: 0 });
  const dots = new PulseDots();
  let wheelTimer: ReturnType<typeof setTimeout> | undefined;

  // The view follows the stored viewport only when another flow is opened.
  createEffect(on(() => flowState.current?.id, () => setView(viewOf(flowState.current?.viewport))));

  const storeView = (v: View = view()) => setViewport(v.x, v.y, v.zoom);
  /** The canvas's inner box on screen: the layer sits inside the border. */
  const rect = () => {
    const r = el.getBoundingClientRect();
    return { left: r.left + el.clientLeft, top: r.top + el.clientTop, width: el.clientWidth, height: el.clientHeight };
  };
  const toCanvas = (cx: number, cy: number) => clientToCanvas(view(), rect(), cx, cy);
  const zoomBy = (factor: number, p?: { x: number; y: number }) => {
    const r = rect();
    const next = zoomAbout(view(), factor, p ?? { x: r.width / 2, y: r.height / 2 });
    setView(next);
    return next;
  };
  const fit = () => {
    const r = rect();
    const next = fitView(flowState.current?.nodes ?? [], r.width, r.height);
    setView(next);
    storeView(next);
  };

  // The clock of countdowns, only while a run goes on.
  createEffect(() => {
    if (flowRunState.runState !== "running") return;
    const timer = setInterval(() => setNow(performance.now()), 50);
    onCleanup(() => clearInterval(timer));
  });

  onMount(() => {
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const action = readWheel(e);
      if ("zoom" in action) {
        const r = rect();
        zoomBy(action.zoom, { x: e.clientX - r.left, y: e.clientY - r.top });
      } else {
        setView((v) => ({ ...v, x: v.x + action.panX, y: v.y + action.panY }));
      }
      if (wheelTimer !== undefined) clearTimeout(wheelTimer);
      wheelTimer = setTimeout(() => storeView(), 250);
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    const resize = new ResizeObserver(() => setSize({ width: el.clientWidth, height: el.clientHeight }));
    resize.observe(el);
    centreLookup = () => {
      const r = rect();
      return toCanvas(r.left + r.width / 2, r.top + r.height / 2);
    };
    onCleanup(() => {
      el.removeEventListener("wheel", onWheel);
      resize.disconnect();
      dots.clear();
      if (wheelTimer !== undefined) clearTimeout(wheelTimer);
      centreLookup = undefined;
    });
  });

  /** Follows the pointer on the window until release. */
  const track = (move: (e: PointerEvent) => void, up: (e: PointerEvent) => void) => {
    const onMove = (e: PointerEvent) => move(e);
    const onUp = (e: PointerEvent) => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      up(e);
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
  };

  const onPointerDown = (e: PointerEvent) => {
    const target = e.target as HTMLElement;
    const port = target.closest<HTMLElement>("[data-port]");
    const nodeEl = target.closest<HTMLElement>("[data-node-id]");
    if (port && nodeEl && port.dataset.port !== "input" && e.button === 0) {
      e.preventDefault();
      startWire(nodeEl.dataset.nodeId!, port.dataset.port!, e);
      return;
    }
    if (nodeEl && e.button === 0) {
      if (target.closest("button")) return;
      e.preventDefault();
      startNodeDrag(nodeEl.dataset.nodeId!, e);
      return;
    }
    if (target.closest("[data-edge-id], [data-canvas-controls]")) return;
    if (e.button !== 0 && e.button !== 1) return;
    e.preventDefault();
    el.focus();
    const start = { x: e.clientX, y: e.clientY, view: view() };
    let dragged = false;
    track(
      (m) => {
        const dx = m.clientX - start.x;
        const dy = m.clientY - start.y;
        if (!dragged && Math.abs(dx) + Math.abs(dy) > BACKGROUND_DRAG_PX) dragged = true;
        if (dragged) setView({ ...start.view, x: start.view.x + dx, y: start.view.y + dy });
      },
      () => {
        if (dragged) storeView();
        else setFlowState({ selectedNodeId: null, selectedEdgeId: null });
      },
    );
  };

  const startNodeDrag = (nodeId: string, e: PointerEvent) => {
    const node = flowState.current?.nodes.find((n) => n.id === nodeId);
    if (!node) return;
    selectNode(nodeId);
    if (flowState.inspectorTab === "runs") setFlowState("inspectorTab", "node");
    el.focus();
    const origin = { x: node.x, y: node.y, cx: e.clientX, cy: e.clientY };
    let dragged = false;
    let last = { x: node.x, y: node.y };
    track(
      (m) => {
        const dx = (m.clientX - origin.cx) / view().zoom;
        const dy = (m.clientY - origin.cy) / view().zoom;
        if (!dragged && Math.abs(dx) + Math.abs(dy) > NODE_DRAG_UNITS) dragged = true;
        if (!dragged) return;
        last = { x: origin.x + dx, y: origin.y + dy };
        moveNode(nodeId, last.x, last.y, false);
      },
      () => {
        if (dragged) moveNode(nodeId, last.x, last.y, true);
      },
    );
  };

  const startWire = (source: string, port: string, e: PointerEvent) => {
    const node = flowState.current?.nodes.find((n) => n.id === source);
    if (!node) return;
    const index = FLOW_KINDS[node.config.kind].ports.findIndex((p) => p.id === port);
    const from = outputAnchor(node, node.config.kind, Math.max(0, index));
    setPending({ source, port, from, to: toCanvas(e.clientX, e.clientY) });
    track(
      (m) => {
        setPending((p) => (p ? { ...p, to: toCanvas(m.clientX, m.clientY) } : p));
        const over = nodeAt(m.clientX, m.clientY);
        setHover(over !== source ? over : null);
      },
      (u) => {
        setPending(null);
        setHover(null);
        const over = nodeAt(u.clientX, u.clientY);
        if (!over || over === source) return;
        const refusal = connectNodes(source, port, over);
        if (refusal) showToast({ kind: "warning", title: "Cannot connect", message: refusal });
      },
    );
  };

  const onDragOver = (e: DragEvent) => {
    if (!e.dataTransfer?.types.includes(FLOW_NODE_DRAG_TYPE)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = "copy";
  };
  const onDrop = (e: DragEvent) => {
    const kind = e.dataTransfer?.getData(FLOW_NODE_DRAG_TYPE) as FlowNodeKind | undefined;
    if (!kind || !(kind in FLOW_KINDS)) return;
    e.preventDefault();
    const p = toCanvas(e.clientX, e.clientY);
    addNode(kind, p.x - 112, p.y - 20);
    el.focus();
  };

  const onKeyDown = (e: KeyboardEvent) => {
    const action = canvasKeyAction(e);
    if (!action) return;
    if (e.ctrlKey || e.metaKey) e.preventDefault();
    switch (action) {
      case "run": void runFlow(); break;
      case "save": void flushFlowSave(); break;
      case "duplicate": if (flowState.selectedNodeId) duplicateNode(flowState.selectedNodeId); break;
      case "fit": fit(); break;
      case "clear": setFlowState({ selectedNodeId: null, selectedEdgeId: null }); break;
      case "delete": {
        if (flowState.selectedEdgeId) deleteEdge(flowState.selectedEdgeId);
        else {
          const node = flowState.current?.nodes.find((n) => n.id === flowState.selectedNodeId);
          if (node && node.config.kind !== "start") deleteNode(node.id);
        }
        break;
      }
    }
  };

  // The dots' canvas covers what is on screen of the canvas plane: in the layer's units it
  // starts at the view's corner and is scaled back to the screen's pixels.
  createEffect(() => dots.setView({ ...view(), ...size() }));
  const pulsesStyle = () => {
    const v = view();
    const zoom = v.zoom || 1;
    return {
      width: `${size().width}px`,
      height: `${size().height}px`,
      transform: `translate(${-v.x / zoom}px, ${-v.y / zoom}px) scale(${1 / zoom})`,
      "transform-origin": "0 0",
      "will-change": "transform",
    };
  };

  const nodesById = createMemo(() => new Map((flowState.current?.nodes ?? []).map((n) => [n.id, n])));
  // Selectors: a card reads only whether it is the one selected or hovered, so a card that
  // redraws for its run state reads one flag, and a new selection touches two cards.
  const isSelected = createSelector(() => flowState.selectedNodeId);
  const isHovered = createSelector(hover);

  return (
    <div
      ref={el}
      class="flow-canvas relative h-full w-full overflow-hidden rounded-panel border border-subtle outline-none"
      tabindex="0"
      aria-label="Flow canvas"
      data-testid="flow-canvas"
      style={{
        "background-size": `${GRID_SPACING * view().zoom}px ${GRID_SPACING * view().zoom}px`,
        "background-position": `${view().x}px ${view().y}px`,
      }}
      onPointerDown={onPointerDown}
      onDragOver={onDragOver}
      onDrop={onDrop}
      onKeyDown={onKeyDown}
    >
      <div class="absolute left-0 top-0" style={{ transform: `translate(${view().x}px, ${view().y}px) scale(${view().zoom})`, "transform-origin": "0 0" }} data-testid="flow-layer">
        <svg class="pointer-events-none absolute left-0 top-0 overflow-visible" width="1" height="1">
          <For each={flowState.current?.edges ?? []}>{(edge) => <Wire edge={edge} nodes={nodesById()} dots={dots} />}</For>
          <Show when={pending()}>{(p) => <path d={wirePath(p().from, p().to)} fill="none" stroke="var(--accent-primary)" stroke-width="1.75" stroke-dasharray="6 5" />}</Show>
        </svg>
        {/* The dots' canvas, over the wires and under the cards, in a box the size of the view
            that pan and zoom move by its transform alone: its box changes only when the view's
            size does, so drawing dots never lays out the layer that holds the wires and cards. */}
        <canvas ref={(c) => dots.attach(c)} class="flow-pulses pointer-events-none absolute left-0 top-0" style={pulsesStyle()} aria-hidden="true" data-testid="flow-pulses" />
        <For each={flowState.current?.nodes ?? []}>
          {(node) => <NodeCard node={node} selected={isSelected(node.id)} dropTarget={isHovered(node.id)} now={now()} />}
        </For>
      </div>
      <Show when={(flowState.current?.nodes.length ?? 0) <= 1}>
        {/* Near the foot of the canvas, above the zoom controls, centred across it: a new
            flow shows its Start node in the middle, where the hint would cover it. */}
        <p class="pointer-events-none absolute inset-x-0 bottom-14 mx-auto max-w-md px-4 text-center text-md text-secondary" data-testid="flow-canvas-hint">
          Drag nodes from <b>Nodes</b> onto the canvas, then drag from a node's right-side dot onto another node to wire them. <b>Run Flow</b> (Ctrl+Enter) executes it.
        </p>
      </Show>
      <div class="absolute bottom-3 right-3 flex items-center gap-1 rounded-control border border-subtle bg-elevated p-1 shadow-card" data-canvas-controls>
        <button class="icon-btn !h-7 !w-7" title="Zoom out" aria-label="Zoom out" onClick={() => storeView(zoomBy(1 / ZOOM_STEP))}>
          <Minus size={14} />
        </button>
        <button class="btn btn-sm !h-7 min-w-14 tabular-nums" title="Reset zoom to 100%" onClick={() => storeView(zoomBy(1 / view().zoom))} data-testid="flow-zoom">
          {`${Math.round(view().zoom * 100)}%`}
        </button>
        <button class="icon-btn !h-7 !w-7" title="Zoom in" aria-label="Zoom in" onClick={() => storeView(zoomBy(ZOOM_STEP))}>
          <Plus size={14} />
        </button>
        <button class="icon-btn !h-7 !w-7" title="Fit to view (Ctrl+0)" aria-label="Fit to view" onClick={fit}>
          <Maximize size={14} />
        </button>
      </div>
    </div>
  );
}

function Wire(props: { edge: FlowEdge; nodes: Map<string, import("../../gen/commands").FlowNode>; dots: PulseDots }) {
  // A memo: the path's text and the dots' ends are worked out once for the wire's place,
  // not at each pulse.
  const ends = createMemo(() => {
    const source = props.nodes.get(props.edge.source);
    const target = props.nodes.get(props.edge.target);
    if (!source || !target) return null;
    const ports = FLOW_KINDS[source.config.kind].ports;
    const index = Math.max(0, ports.findIndex((p) => p.id === props.edge.source_port));
    const from = outputAnchor(source, source.config.kind, index);
    const to = inputAnchor(target);
    return { from, to, d: wirePath(from, to), tone: ports[index]?.tone ?? "neutral" };
  });
  const selected = () => flowState.selectedEdgeId === props.edge.id;
  const run = () => flowRunState.edgeRuns[props.edge.id];
  // Each new pulse count sends one dot along the wire (a frame's events can bring several).
  createEffect(
    on(
      () => flowRunState.pulses[props.edge.id] ?? 0,
      (count, previous) => {
        const e = ends();
        if (!count || !e) return;
        const n = Math.min(MAX_DOTS_AT_ONCE, Math.max(1, count - (previous ?? 0)));
        for (let i = 0; i < n; i++) props.dots.launch(e.from, e.to);
      },
    ),
  );
  return (
    <Show when={ends()}>
      {(e) => (
        <g class="flow-wire" data-edge-id={props.edge.id} data-edge-state={run() ?? "idle"} data-selected={selected() ? "" : undefined} data-testid="flow-wire">
          <path
            d={e().d}
            fill="none"
            stroke="transparent"
            stroke-width="14"
            class="pointer-events-auto cursor-pointer"
            onPointerDown={(ev) => {
              ev.stopPropagation();
              selectEdge(props.edge.id);
              (ev.currentTarget.closest("[tabindex]") as HTMLElement | null)?.focus();
            }}
          >
            <title>Click to select, Delete to remove</title>
          </path>
          {/* A run changes the wire's state attribute alone: the stylesheet hides the base path
              of a fired wire and shows its fired path, laid out with the wire from the start
              (a change of stroke width lays a path out again, and a run fires hundreds of
              wires at once), and dashes and dims a cut one. */}
          <path
            d={e().d}
            fill="none"
            class="flow-wire-base"
            stroke={selected() ? "var(--accent-primary)" : e().tone === "neutral" ? "var(--border-strong)" : PORT_COLOURS[e().tone]}
            stroke-width={selected() ? 2.5 : 1.75}
          />
          <path d={e().d} fill="none" class="flow-wire-fired" stroke={wireColour(e().tone)} stroke-width="2" data-testid="flow-wire-fired" />
        </g>
      )}
    </Show>
  );
}
