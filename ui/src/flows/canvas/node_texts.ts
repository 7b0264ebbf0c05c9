// What a node card says: its summary line per kind, the routing text of a branching
// node, the note line under it, and the state badge.

import type { FlowDocument, FlowNode, FlowNodeState } from "../../gen/commands";
import { FLOW_KINDS } from "../flow_kinds";
import { nodeDisplayLabel, type NodeRunRecord } from "../flow_rules";
import { formatFlowDuration, formatInterval } from "../flow_texts";
import { remainingWait } from "./geometry";

/** "true → Get profile · false → Delay 500 ms": where each wired port leads. */
export function routingText(node: FlowNode, flow: Pick<FlowDocument, "nodes" | "edges">): string {
  const parts: string[] = [];
  for (const port of FLOW_KINDS[node.config.kind].ports) {
    const targets = flow.edges
      .filter((e) => e.source === node.id && e.source_port === port.id)
      .map((e) => flow.nodes.find((n) => n.id === e.target))
      .filter((n): n is FlowNode => n !== undefined)
      .map(nodeDisplayLabel);
    if (targets.length > 0) parts.push(`${port.label.toLowerCase()} → ${targets.join(", ")}`);
  }
  return parts.join(" · ");
}

/** The body's summary; `requestName` finds a saved request's name (undefined: missing). */
export function nodeSummary(node: FlowNode, flow: Pick<FlowDocument, "nodes" | "edges">, requestName: (id: string) => string | undefined): string {
  const c = node.config;
  switch (c.kind) {
    case "start":
      return c.trigger === "schedule" ? `scheduled · every ${formatInterval(c.every_secs ?? 300)}` : "manual · or Schedules";
    case "http":
      if (c.request_id) return `saved request · ${requestName(c.request_id) ?? "missing"}`;
      return c.url ? `${c.method ?? "GET"} ${c.url}` : "No URL yet";
    case "condition":
      return routingText(node, flow) || c.expression.trim() || "No expression";
    case "loop":
      return `over ${c.items.trim() || "?"}`;
    case "delay":
      return `wait_ms ${c.ms.toLocaleString()}`;
    case "transform": {
      const names = (c.assignments ?? []).filter((a) => a.enabled !== false && a.name.trim()).map((a) => a.name.trim());
      return names.length > 0 ? names.join(", ") : "No variables";
    }
  }
}

export interface NoteLine {
  text: string;
  error: boolean;
}

/** The line under the summary: why a node failed, or what a running node waits for. */
export function noteLine(record: NodeRunRecord | undefined, now: number): NoteLine | null {
  if (!record) return null;
  if (record.state === "failed") {
    const text = record.error ?? record.detail;
    return text ? { text, error: true } : null;
  }
  if (record.state === "running") {
    if (record.waitMs !== null) return { text: `${remainingWait(record.waitMs, record.startedAt, now)} ms left`, error: false };
    return record.detail ? { text: record.detail, error: false } : null;
  }
  return null;
}

/** The badge's title: "<state> · <duration>" once a duration is known. */
export function badgeTitle(state: FlowNodeState, durationMs: number | null): string {
  return durationMs !== null && state !== "running" ? `${state} · ${formatFlowDuration(durationMs)}` : state;
}

/** "×3" when the node started more than once in the run. */
export function executionsMark(executions: number): string {
  return executions > 1 ? `×${executions}` : "";
}
