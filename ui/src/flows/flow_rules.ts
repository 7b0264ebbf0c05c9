// The editing and run-display rules of the flow studio, free of any store: identities,
// node keys and titles, which wires may be drawn, and how node updates and run summaries
// become the per-node records the canvas shows.

import type { FlowDocument, FlowEdge, FlowNode, FlowNodeResult, FlowNodeState, FlowNodeUpdate } from "../gen/commands";
import { FLOW_KINDS, type FlowNodeKind } from "./flow_kinds";

/** "node", "edge" or "h" + "-" + a random UUID; a random base-36 text where none is offered. */
export function newFlowId(prefix: "node" | "edge" | "h"): string {
  const uuid = globalThis.crypto?.randomUUID?.();
  const tail = uuid ?? `${Math.random().toString(36).slice(2)}${Math.random().toString(36).slice(2)}`;
  return `${prefix}-${tail}`;
}

/** "start" for the first Start node, else the lowest free "node<n>". */
export function nextNodeKey(nodes: readonly Pick<FlowNode, "key">[], kind: FlowNodeKind): string {
  const keys = new Set(nodes.map((n) => n.key));
  if (kind === "start" && !keys.has("start")) return "start";
  for (let n = 1; ; n++) if (!keys.has(`node${n}`)) return `node${n}`;
}

/** The title a node shows: its label, else one made from what it does, else its kind's. */
export function nodeDisplayLabel(node: Pick<FlowNode, "label" | "config">): string {
  const label = node.label.trim();
  if (label) return label;
  const config = node.config;
  if (config.kind === "condition" && config.expression.trim()) return `If ${config.expression.trim()}`;
  if (config.kind === "delay") return `Delay ${config.ms.toLocaleString()} ms`;
  return FLOW_KINDS[config.kind].title;
}

export const START_INPUT_REFUSAL = "Nothing can be wired into the Start node.";
export const LOOP_REFUSAL = "That wire would make a loop. Use a For Each node to repeat steps.";

/** Whether `to` is reached from `from` by following wires forward (`from` itself counts). */
export function reaches(edges: readonly FlowEdge[], from: string, to: string): boolean {
  const seen = new Set<string>();
  const stack = [from];
  while (stack.length > 0) {
    const id = stack.pop()!;
    if (id === to) return true;
    if (seen.has(id)) continue;
    seen.add(id);
    for (const e of edges) if (e.source === id && !seen.has(e.target)) stack.push(e.target);
  }
  return false;
}

export type ConnectCheck = { add: false; refusal: string | null } | { add: true };

/** What wiring `source`'s `port` into `target` does: nothing (unknown target, an existing
 *  wire), a refusal text, or a new wire. */
export function checkConnection(flow: Pick<FlowDocument, "nodes" | "edges">, source: string, port: string, target: string): ConnectCheck {
  const targetNode = flow.nodes.find((n) => n.id === target);
  if (!targetNode) return { add: false, refusal: null };
  if (targetNode.config.kind === "start") return { add: false, refusal: START_INPUT_REFUSAL };
  if (flow.edges.some((e) => e.source === source && e.source_port === port && e.target === target)) return { add: false, refusal: null };
  if (target === source || reaches(flow.edges, target, source)) return { add: false, refusal: LOOP_REFUSAL };
  return { add: true };
}

export interface IterationRecord {
  iteration: number;
  state: FlowNodeState;
  detail: string;
  output: string | null;
  error: string | null;
}

export interface NodeRunRecord {
  state: FlowNodeState;
  detail: string;
  output: string | null;
  outputTruncated: boolean;
  error: string | null;
  port: string | null;
  durationMs: number | null;
  waitMs: number | null;
  executionId: string | null;
  executions: number;
  startedAt: number;
  iterations: IterationRecord[];
}

/** Iteration records a node keeps, the oldest dropped first. */
export const MAX_ITERATION_RECORDS = 100;

export function freshNodeRun(): NodeRunRecord {
  return {
    state: "idle",
    detail: "",
    output: null,
    outputTruncated: false,
    error: null,
    port: null,
    durationMs: null,
    waitMs: null,
    executionId: null,
    executions: 0,
    startedAt: 0,
    iterations: [],
  };
}

/** The node's record after `update`; `now` is the page clock in milliseconds. */
export function mergeNodeUpdate(previous: NodeRunRecord | undefined, update: FlowNodeUpdate, now: number): NodeRunRecord {
  const before = previous ?? freshNodeRun();
  const next: NodeRunRecord = { ...before, iterations: before.iterations };
  next.state = update.state;
  if (update.detail) next.detail = update.detail;
  if (update.state === "running") {
    next.startedAt = now;
    next.waitMs = update.wait_ms;
    next.error = null;
    if (before.state !== "running") next.executions = before.executions + 1;
  } else {
    if (update.duration_ms !== null && update.duration_ms !== undefined) next.durationMs = update.duration_ms;
    if (update.output !== null && update.output !== undefined) {
      next.output = update.output;
      next.outputTruncated = update.output_truncated;
    }
    next.error = update.error;
    next.port = update.port;
    if (update.execution_id) next.executionId = update.execution_id;
    if (update.iteration !== null && update.iteration !== undefined) {
      // The record shows "running" between items, so an earlier failed item is read
      // from the iteration records.
      const failedBefore = before.state === "failed" || before.iterations.some((i) => i.state === "failed");
      if (failedBefore && update.state !== "failed") next.state = "failed";
      if (update.state === "skipped" && before.executions > 0 && before.state !== "running") {
        next.state = before.state;
        next.detail = before.detail;
      }
    }
  }
  if (update.iteration !== null && update.iteration !== undefined && update.state !== "running") {
    const record: IterationRecord = {
      iteration: update.iteration,
      state: update.state,
      detail: update.detail,
      output: update.output,
      error: update.error,
    };
    next.iterations = [...before.iterations, record].slice(-MAX_ITERATION_RECORDS);
  }
  return next;
}

/** The records of a finished run: one per node of the summary, each keeping the
 *  iterations the node already had. */
export function recordsFromSummary(nodes: readonly FlowNodeResult[], previous: Readonly<Record<string, NodeRunRecord>>): Record<string, NodeRunRecord> {
  const out: Record<string, NodeRunRecord> = {};
  for (const n of nodes) {
    out[n.node_id] = {
      ...freshNodeRun(),
      state: n.state,
      detail: n.detail,
      output: n.output,
      outputTruncated: n.output_truncated,
      error: n.error,
      port: n.port,
      durationMs: n.duration_ms,
      executionId: n.execution_id,
      executions: n.executions,
      iterations: previous[n.node_id]?.iterations ?? [],
    };
  }
  return out;
}
