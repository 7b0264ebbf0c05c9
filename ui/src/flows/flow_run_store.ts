// The run on display in the flow studio: the state of the open flow's latest run, its
// summary, and what every node and wire did in it. A run's node and wire events arrive
// in bursts (two per node, one per wire, as fast as the engine runs): they are queued as
// they come and applied together once per display frame, each node and wire written once
// with what its events of that frame add up to, so that a frame's work follows how many
// nodes and wires changed, not how many events came, and the display keeps the engine's
// pace. The run's end is shown once everything before it is.

import { batch } from "solid-js";
import { createStore, reconcile, unwrap } from "solid-js/store";
import type { FlowNodeUpdate, FlowRunSummary } from "../gen/commands";
import { mergeNodeUpdate, recordsFromSummary, type NodeRunRecord } from "./flow_rules";

export type FlowRunState = "idle" | "running" | "success" | "failed" | "cancelled";

export interface FlowRunDisplay {
  runId: string | null;
  runState: FlowRunState;
  runError: string | null;
  runSummary: FlowRunSummary | null;
  shownRunId: string | null;
  nodeRuns: Record<string, NodeRunRecord>;
  edgeRuns: Record<string, "fired" | "cut">;
  pulses: Record<string, number>;
}

export function initialFlowRunDisplay(): FlowRunDisplay {
  return { runId: null, runState: "idle", runError: null, runSummary: null, shownRunId: null, nodeRuns: {}, edgeRuns: {}, pulses: {} };
}

export const [flowRunState, setFlowRunState] = createStore<FlowRunDisplay>(initialFlowRunDisplay());

/** One queued event of the run on display, with the page clock when it arrived. */
type QueuedRunEvent =
  | { kind: "node"; runId: string; update: FlowNodeUpdate; at: number }
  | { kind: "edge"; runId: string; edgeId: string; fired: boolean }
  | { kind: "finish"; runId: string; summary: FlowRunSummary; shown: () => void };
type FinishEvent = Extract<QueuedRunEvent, { kind: "finish" }>;

/** The longest a queued event waits when no frame comes (a hidden page draws none). */
const FLUSH_FALLBACK_MS = 100;

let queued: QueuedRunEvent[] = [];
let frameHandle: number | undefined;
let fallbackHandle: ReturnType<typeof setTimeout> | undefined;

function scheduleFlush(): void {
  if (fallbackHandle !== undefined) return;
  fallbackHandle = setTimeout(flushRunEvents, FLUSH_FALLBACK_MS);
  if (typeof requestAnimationFrame === "function") frameHandle = requestAnimationFrame(() => flushRunEvents());
}

export function queueNodeUpdate(runId: string, update: FlowNodeUpdate): void {
  queued.push({ kind: "node", runId, update, at: performance.now() });
  scheduleFlush();
}

export function queueEdgeDecision(runId: string, edgeId: string, fired: boolean): void {
  queued.push({ kind: "edge", runId, edgeId, fired });
  scheduleFlush();
}

/** Applies every queued event of the run on display, in arrival order (the events before
 *  a run's end, then that end, then what follows it), all in one change: the page draws
 *  what they add up to once. */
export function flushRunEvents(): void {
  if (frameHandle !== undefined && typeof cancelAnimationFrame === "function") cancelAnimationFrame(frameHandle);
  if (fallbackHandle !== undefined) clearTimeout(fallbackHandle);
  frameHandle = undefined;
  fallbackHandle = undefined;
  const taken = queued;
  queued = [];
  batch(() => {
    let from = 0;
    while (from < taken.length) {
      const { finish, unwritten } = applyUpTo(taken, from);
      if (finish === undefined) break;
      applyFinish(taken[finish] as FinishEvent, unwritten);
      from = finish + 1;
    }
  });
}

/** Applies events[from, ...) up to a run's end, as one change that writes each node and
 *  wire once; answers that end's index when there is one. When that end is the shown run's,
 *  its summary rebuilds every node's record right after, so the node records the events add
 *  up to are not written but answered (`unwritten`), for the iterations they collected: a
 *  run that ends within a frame writes its hundreds of cards once, not twice. */
function applyUpTo(events: QueuedRunEvent[], from: number): { finish?: number; unwritten?: Map<string, NodeRunRecord> } {
  const shown = flowRunState.shownRunId;
  const records = new Map<string, NodeRunRecord>();
  const edges = new Map<string, "fired" | "cut">();
  const pulses = new Map<string, number>();
  const current = unwrap(flowRunState.nodeRuns);
  let finish: number | undefined;
  for (let i = from; i < events.length; i++) {
    const event = events[i];
    if (event.kind === "finish") {
      finish = i;
      break;
    }
    if (event.runId !== shown) continue;
    if (event.kind === "node") {
      const id = event.update.node_id;
      records.set(id, mergeNodeUpdate(records.get(id) ?? current[id], event.update, event.at));
    } else {
      edges.set(event.edgeId, event.fired ? "fired" : "cut");
      if (event.fired) pulses.set(event.edgeId, (pulses.get(event.edgeId) ?? 0) + 1);
    }
  }
  const summarised = finish !== undefined && events[finish].runId === shown;
  if ((records.size > 0 && !summarised) || edges.size > 0)
    batch(() => {
      if (!summarised) for (const [id, record] of records) setFlowRunState("nodeRuns", id, record);
      for (const [id, state] of edges) setFlowRunState("edgeRuns", id, state);
      for (const [id, n] of pulses) setFlowRunState("pulses", id, (count) => (count ?? 0) + n);
    });
  return { finish, unwritten: summarised ? records : undefined };
}

function applyFinish(event: FinishEvent, unwritten?: Map<string, NodeRunRecord>): void {
  batch(() => {
    setFlowRunState({ runState: event.summary.status === "running" ? "running" : event.summary.status, runId: null });
    if (event.runId === flowRunState.shownRunId) applySummary(event.summary, unwritten);
  });
  event.shown();
}

/** Forgets the queued events: what they would change is being replaced. A run's end among
 *  them still ends the run's state (before whatever replaces it). */
function dropQueued(): void {
  const ends = queued.filter((e): e is FinishEvent => e.kind === "finish");
  queued = [];
  for (const end of ends) {
    setFlowRunState({ runState: end.summary.status === "running" ? "running" : end.summary.status, runId: null });
    end.shown();
  }
}

/** Empties what the canvas shows of a run: node records, wire states and pulses. */
export function resetRunMaps(): void {
  dropQueued();
  setFlowRunState("nodeRuns", reconcile({}));
  setFlowRunState("edgeRuns", reconcile({}));
  setFlowRunState("pulses", reconcile({}));
}

export function clearRunDisplay(): void {
  resetRunMaps();
  setFlowRunState({ runSummary: null, runError: null, shownRunId: null });
}

/** Shows a finished run's summary: the node records rebuilt from it (Last run keeps the
 *  iterations the live run collected; `newer` holds records of the run not yet in the
 *  store). */
export function applySummary(summary: FlowRunSummary, newer?: ReadonlyMap<string, NodeRunRecord>): void {
  const stored = unwrap(flowRunState.nodeRuns);
  const previous = newer && newer.size > 0 ? { ...stored, ...Object.fromEntries(newer) } : stored;
  setFlowRunState("nodeRuns", reconcile(recordsFromSummary(summary.nodes, previous)));
  setFlowRunState({ runSummary: summary, runError: summary.error, shownRunId: summary.run_id });
}

/** The run on display starts over: a new run of the open flow takes the canvas. */
export function showStartedRun(runId: string): void {
  batch(() => {
    resetRunMaps();
    setFlowRunState({ runId, shownRunId: runId, runState: "running", runError: null, runSummary: null });
  });
}

/** The run on display ended: its summary is shown after the events queued before it;
 *  the promise settles then. */
export function showFinishedRun(runId: string, summary: FlowRunSummary): Promise<void> {
  return new Promise((shown) => {
    queued.push({ kind: "finish", runId, summary, shown });
    scheduleFlush();
  });
}
