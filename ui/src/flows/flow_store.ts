// The flow studio's editor state: the flow list, the flow open in the editor with its
// selection, validation issues and run history. It owns every call of the flow commands
// and the flow event feed; what a run shows on the canvas is the run display's
// (flow_run_store.ts), which this feed and these operations drive. The views read both
// and call the operations below.

import { batch } from "solid-js";
import { createStore, produce, reconcile, unwrap } from "solid-js/store";
import {
  commands,
  type FlowDocument,
  type FlowEvent,
  type FlowIssue,
  type FlowListItem,
  type FlowNode,
  type FlowNodeConfig,
  type FlowRunBrief,
  type FlowRunSummary,
} from "../gen/commands";
import { EventChannel } from "../bridge/channel";
import { isDesktop } from "../bridge/host";
import { errorToast, showToast } from "../workbench/toasts";
import { asCoreError } from "../workbench/types";
import { setMainViewMode } from "../workbench/shell_actions";
import { FLOW_KINDS, type FlowNodeKind } from "./flow_kinds";
import { checkConnection, newFlowId, nextNodeKey } from "./flow_rules";
import {
  applySummary,
  clearRunDisplay,
  flowRunState,
  queueEdgeDecision,
  queueNodeUpdate,
  resetRunMaps,
  setFlowRunState,
  showFinishedRun,
  showStartedRun,
} from "./flow_run_store";

export type { FlowRunState } from "./flow_run_store";

export interface FlowStudioState {
  list: FlowListItem[];
  listLoaded: boolean;
  current: FlowDocument | null;
  selectedNodeId: string | null;
  selectedEdgeId: string | null;
  issues: FlowIssue[];
  history: FlowRunBrief[];
  dirty: boolean;
  saving: boolean;
  inspectorTab: "node" | "runs";
}

export function initialFlowState(): FlowStudioState {
  return {
    list: [],
    listLoaded: false,
    current: null,
    selectedNodeId: null,
    selectedEdgeId: null,
    issues: [],
    history: [],
    dirty: false,
    saving: false,
    inspectorTab: "node",
  };
}

export const [flowState, setFlowState] = createStore<FlowStudioState>(initialFlowState());

/** Runs of a flow the history keeps. */
export const FLOW_HISTORY_LIMIT = 30;
export const AUTOSAVE_DELAY_MS = 700;
export const VIEWPORT_SAVE_DELAY_MS = 1200;
export const VALIDATE_DELAY_MS = 250;

let autosaveTimer: ReturnType<typeof setTimeout> | undefined;
let validateTimer: ReturnType<typeof setTimeout> | undefined;
let saveInFlight: Promise<boolean> | undefined;
let started = false;

/** A copy of `flow` that later edits do not reach. */
function snapshot(flow: FlowDocument): FlowDocument {
  return JSON.parse(JSON.stringify(unwrap(flow))) as FlowDocument;
}

function restartAutosave(delayMs: number): void {
  if (autosaveTimer !== undefined) clearTimeout(autosaveTimer);
  autosaveTimer = setTimeout(() => {
    autosaveTimer = undefined;
    void flushFlowSave();
  }, delayMs);
}

function clearAutosave(): void {
  if (autosaveTimer !== undefined) clearTimeout(autosaveTimer);
  autosaveTimer = undefined;
}

// --- start-up and list ---------------------------------------------------------------

/** Subscribes to the flow events, loads the list and starts the scheduler: once per page,
 *  in the desktop app only. */
export async function initFlows(): Promise<void> {
  if (started || !isDesktop()) return;
  started = true;
  const channel = new EventChannel<FlowEvent>(handleFlowEvent);
  await commands.flowSubscribe(channel).catch(() => null);
  await reloadFlowList();
  await commands.flowStartScheduler().catch(() => null);
}

export async function reloadFlowList(): Promise<void> {
  if (!isDesktop()) return;
  const reply = await commands.flowList();
  if (reply.status === "ok") batch(() => {
      setFlowState("list", reconcile(reply.data, { key: "id" }));
      setFlowState("listLoaded", true);
    });
}

// --- opening and the list operations -------------------------------------------------

export async function openFlow(flowId: string): Promise<void> {
  if (flowState.current?.id === flowId) {
    setMainViewMode("flows");
    return;
  }
  if (!isDesktop()) return;
  await flushFlowSave();
  const reply = await commands.flowGet(flowId);
  if (reply.status === "error") {
    errorToast("Could not open the flow", asCoreError(reply.error));
    return;
  }
  const running = flowState.list.find((f) => f.id === flowId)?.running ?? false;
  batch(() => {
    clearAutosave();
    setFlowState({
      current: reply.data,
      selectedNodeId: null,
      selectedEdgeId: null,
      issues: [],
      history: [],
      dirty: false,
      inspectorTab: "node",
    });
    clearRunDisplay();
    setFlowRunState({ runId: null, runState: running ? "running" : "idle" });
  });
  setMainViewMode("flows");
  validateFlowSoon();
  const runs = await commands.flowRuns(flowId, FLOW_HISTORY_LIMIT);
  if (runs.status !== "ok" || flowState.current?.id !== flowId) return;
  setFlowState("history", runs.data);
  const newest = runs.data[0];
  if (newest && flowRunState.runState !== "running") await showFlowRun(newest.run_id);
}

export async function createFlow(): Promise<void> {
  if (!isDesktop()) {
    errorToast("Desktop app only", "Flows run only in the Corvanite desktop application.");
    return;
  }
  const reply = await commands.flowCreate(`Flow ${flowState.list.length + 1}`);
  if (reply.status === "error") {
    errorToast("Could not create the flow", asCoreError(reply.error));
    return;
  }
  await reloadFlowList();
  await openFlow(reply.data.id);
}

export async function deleteFlow(flowId: string): Promise<void> {
  if (!isDesktop()) return;
  const reply = await commands.flowDelete(flowId);
  if (reply.status === "error") {
    errorToast("Could not delete the flow", asCoreError(reply.error));
    return;
  }
  if (flowState.current?.id === flowId) {
    clearAutosave();
    batch(() => {
      setFlowState({ current: null, dirty: false, selectedNodeId: null, selectedEdgeId: null, history: [], issues: [] });
      clearRunDisplay();
    });
  }
  await reloadFlowList();
}

export async function duplicateFlow(flowId: string): Promise<void> {
  if (!isDesktop()) return;
  await flushFlowSave();
  const reply = await commands.flowDuplicate(flowId);
  if (reply.status === "error") {
    errorToast("Could not duplicate the flow", asCoreError(reply.error));
    return;
  }
  await reloadFlowList();
  await openFlow(reply.data.id);
}

export async function exportFlow(flowId: string, path: string): Promise<void> {
  if (!isDesktop()) return;
  await flushFlowSave();
  const reply = await commands.flowExport(flowId, path);
  if (reply.status === "error") errorToast("Could not export the flow", asCoreError(reply.error));
  else showToast({ kind: "success", title: "Flow exported", message: path });
}

export async function importFlow(path: string): Promise<void> {
  if (!isDesktop()) return;
  const reply = await commands.flowImport(path);
  if (reply.status === "error") {
    errorToast("Could not import the flow", asCoreError(reply.error));
    return;
  }
  const imported = reply.data;
  await reloadFlowList();
  await openFlow(imported.flow.id);
  showToast({ kind: "success", title: "Flow imported", message: imported.flow.name });
  // What the file would do on its own is said before anything runs: its schedule waits
  // for the user, and the saved requests it sends are named.
  if (imported.notes.length > 0) {
    showToast({
      kind: imported.schedule_paused ? "warning" : "info",
      title: imported.schedule_paused ? "Its schedule is switched off" : "Check what it sends",
      message: imported.notes.join(" "),
      durationMs: 12000,
    });
  }
}

/** Switches the open flow's schedule on: the user's own edit, saved like any other. */
export function switchScheduleOn(): void {
  editFlow((flow) => {
    for (const node of flow.nodes) {
      if (node.config.kind === "start" && node.config.schedule_paused) node.config.schedule_paused = false;
    }
  });
}

// --- saving ----------------------------------------------------------------------------

export async function saveFlow(): Promise<boolean> {
  const open = flowState.current;
  if (!open || !isDesktop()) return false;
  const sent = snapshot(open);
  const sentText = JSON.stringify(sent);
  setFlowState("saving", true);
  const reply = await commands.flowSave(sent);
  setFlowState("saving", false);
  if (reply.status === "error") {
    errorToast("Could not save the flow", asCoreError(reply.error));
    return false;
  }
  const saved = reply.data;
  const now = flowState.current;
  if (now && now.id === sent.id && JSON.stringify(unwrap(now)) === sentText) {
    batch(() => {
      setFlowState("dirty", false);
      setFlowState("current", "updated_at", saved.updated_at);
    });
  }
  const listed = flowState.list.find((f) => f.id === saved.id);
  if (!listed || listed.name !== saved.name || listed.node_count !== saved.nodes.length) await reloadFlowList();
  return true;
}

/** Saves what is left unsaved, after the save in flight; true when nothing is left. */
export async function flushFlowSave(): Promise<boolean> {
  clearAutosave();
  if (saveInFlight) await saveInFlight;
  if (!flowState.dirty) return true;
  const mine = saveFlow();
  saveInFlight = mine;
  try {
    return await mine;
  } finally {
    if (saveInFlight === mine) saveInFlight = undefined;
  }
}

// --- validation --------------------------------------------------------------------------

export function validateFlowSoon(): void {
  if (validateTimer !== undefined) clearTimeout(validateTimer);
  validateTimer = setTimeout(() => {
    validateTimer = undefined;
    const open = flowState.current;
    if (!open || !isDesktop()) return;
    const id = open.id;
    void commands.flowValidate(snapshot(open)).then((reply) => {
      if (reply.status === "ok" && flowState.current?.id === id) setFlowState("issues", reply.data);
    });
  }, VALIDATE_DELAY_MS);
}

export async function validateFlowNow(): Promise<FlowIssue[] | null> {
  if (validateTimer !== undefined) clearTimeout(validateTimer);
  validateTimer = undefined;
  const open = flowState.current;
  if (!open || !isDesktop()) return null;
  const reply = await commands.flowValidate(snapshot(open));
  if (reply.status === "error") {
    errorToast("Could not validate the flow", asCoreError(reply.error));
    return null;
  }
  if (flowState.current?.id === open.id) setFlowState("issues", reply.data);
  return reply.data;
}

// --- editing -------------------------------------------------------------------------------

/** Applies `change` to the open flow, marks it dirty and schedules the save (and, unless
 *  told otherwise, the validation). */
export function editFlow(change: (flow: FlowDocument) => void, options: { validate?: boolean } = {}): void {
  if (!flowState.current) return;
  setFlowState("current", produce((flow) => change(flow!)));
  setFlowState("dirty", true);
  restartAutosave(AUTOSAVE_DELAY_MS);
  if (options.validate !== false) validateFlowSoon();
}

export function addNode(kind: FlowNodeKind, x: number, y: number): string | null {
  const open = flowState.current;
  if (!open) return null;
  if (kind === "start" && open.nodes.some((n) => n.config.kind === "start")) {
    showToast({ kind: "warning", title: "One Start node per flow", message: "This flow already has a Start node." });
    return null;
  }
  const node: FlowNode = { id: newFlowId("node"), key: nextNodeKey(open.nodes, kind), label: "", x: Math.round(x), y: Math.round(y), config: FLOW_KINDS[kind].defaults() };
  editFlow((flow) => void flow.nodes.push(node));
  setFlowState({ selectedNodeId: node.id, selectedEdgeId: null, inspectorTab: "node" });
  return node.id;
}

export function addSavedRequestNode(requestId: string, requestName: string, x: number, y: number): string | null {
  const id = addNode("http", x, y);
  if (id === null) return null;
  editFlow((flow) => {
    const node = flow.nodes.find((n) => n.id === id);
    if (!node || node.config.kind !== "http") return;
    node.label = requestName;
    node.config.request_id = requestId;
  });
  return id;
}

export function moveNode(nodeId: string, x: number, y: number, commit: boolean): void {
  const open = flowState.current;
  if (!open) return;
  const index = open.nodes.findIndex((n) => n.id === nodeId);
  if (index < 0) return;
  setFlowState("current", "nodes", index, { x: Math.round(x), y: Math.round(y) });
  if (!commit) return;
  setFlowState("dirty", true);
  restartAutosave(AUTOSAVE_DELAY_MS);
}

export function updateNode(nodeId: string, change: (node: FlowNode) => void): void {
  editFlow((flow) => {
    const node = flow.nodes.find((n) => n.id === nodeId);
    if (node) change(node);
  });
}

export function updateNodeConfig(nodeId: string, change: (config: FlowNodeConfig) => void): void {
  updateNode(nodeId, (node) => change(node.config));
}

export function deleteNode(nodeId: string): void {
  editFlow((flow) => {
    flow.nodes = flow.nodes.filter((n) => n.id !== nodeId);
    flow.edges = flow.edges.filter((e) => e.source !== nodeId && e.target !== nodeId);
  });
  if (flowState.selectedNodeId === nodeId) setFlowState("selectedNodeId", null);
}

export function duplicateNode(nodeId: string): void {
  const open = flowState.current;
  const node = open?.nodes.find((n) => n.id === nodeId);
  if (!open || !node || node.config.kind === "start") return;
  const copy: FlowNode = { ...JSON.parse(JSON.stringify(unwrap(node))), id: newFlowId("node"), key: nextNodeKey(open.nodes, node.config.kind), x: node.x + 40, y: node.y + 40 };
  editFlow((flow) => void flow.nodes.push(copy));
  setFlowState({ selectedNodeId: copy.id, selectedEdgeId: null });
}

/** Null when wired (or already wired, or nothing to wire); else why not. */
export function connectNodes(sourceId: string, sourcePort: string, targetId: string): string | null {
  const open = flowState.current;
  if (!open) return null;
  const check = checkConnection(open, sourceId, sourcePort, targetId);
  if (!check.add) return check.refusal;
  const edge = { id: newFlowId("edge"), source: sourceId, source_port: sourcePort, target: targetId };
  editFlow((flow) => void flow.edges.push(edge));
  return null;
}

export function deleteEdge(edgeId: string): void {
  editFlow((flow) => {
    flow.edges = flow.edges.filter((e) => e.id !== edgeId);
  });
  if (flowState.selectedEdgeId === edgeId) setFlowState("selectedEdgeId", null);
}

export function setViewport(x: number, y: number, zoom: number): void {
  if (!flowState.current) return;
  setFlowState("current", "viewport", { x, y, zoom });
  setFlowState("dirty", true);
  restartAutosave(VIEWPORT_SAVE_DELAY_MS);
}

export function renameFlow(name: string): void {
  editFlow((flow) => {
    flow.name = name;
  }, { validate: false });
}

export function nodeIssues(nodeId: string): FlowIssue[] {
  return flowState.issues.filter((i) => i.node_id === nodeId);
}

export function selectedNode(): FlowNode | null {
  return flowState.current?.nodes.find((n) => n.id === flowState.selectedNodeId) ?? null;
}

export function selectNode(nodeId: string | null): void {
  setFlowState({ selectedNodeId: nodeId, selectedEdgeId: nodeId === null ? flowState.selectedEdgeId : null });
}

export function selectEdge(edgeId: string | null): void {
  setFlowState({ selectedEdgeId: edgeId, selectedNodeId: edgeId === null ? flowState.selectedNodeId : null });
}

export function setInspectorTab(tab: "node" | "runs"): void {
  setFlowState("inspectorTab", tab);
}

// --- running ---------------------------------------------------------------------------------

export async function runFlow(): Promise<void> {
  if (!flowState.current || flowRunState.runState === "running" || !isDesktop()) return;
  if (!(await flushFlowSave())) return;
  const open = flowState.current;
  if (!open) return;
  const sent = snapshot(open);
  // The request leaves before the canvas lets go of the run it shows, so the engine starts
  // while the page clears hundreds of cards. Nothing of the run (its reply, its events)
  // is handled before this task ends: the cleared canvas still comes first.
  const replied = commands.flowRun(sent);
  batch(() => {
    resetRunMaps();
    setFlowRunState({ runState: "running", runError: null, runSummary: null, shownRunId: null });
  });
  const reply = await replied;
  if (reply.status === "error") {
    const error = asCoreError(reply.error);
    setFlowRunState({ runState: "failed", runError: error.message });
    errorToast("The flow cannot run", error);
    validateFlowSoon();
    return;
  }
  setFlowRunState({ runId: reply.data, shownRunId: reply.data });
}

export async function stopFlow(): Promise<void> {
  const open = flowState.current;
  if (!open || !isDesktop()) return;
  await commands.flowCancel(open.id);
}

export async function showFlowRun(runId: string): Promise<void> {
  if (!isDesktop()) return;
  const reply = await commands.flowRunDetail(runId);
  if (reply.status === "error") {
    errorToast("Could not load the run", asCoreError(reply.error));
    return;
  }
  batch(() => {
    resetRunMaps();
    applySummary(reply.data);
  });
}

async function reloadHistory(flowId: string): Promise<void> {
  const runs = await commands.flowRuns(flowId, FLOW_HISTORY_LIMIT);
  if (runs.status === "ok" && flowState.current?.id === flowId) setFlowState("history", runs.data);
}

/** One event of the flow feed. Only the run on display of the open flow touches the
 *  canvas state; other runs touch the list. Node and wire events are queued and shown
 *  together once per frame. */
export function handleFlowEvent(event: FlowEvent): void {
  if (event.type === "flows_changed") {
    void reloadFlowList();
    return;
  }
  const thisFlow = event.flow_id === flowState.current?.id;
  switch (event.type) {
    case "run_started": {
      const index = flowState.list.findIndex((f) => f.id === event.flow_id);
      // The list's flag and the canvas starting over are drawn together.
      batch(() => {
        if (index >= 0) setFlowState("list", index, "running", true);
        if (thisFlow) showStartedRun(event.run_id);
      });
      return;
    }
    case "node":
      if (thisFlow && event.run_id === flowRunState.shownRunId) queueNodeUpdate(event.run_id, event.update);
      return;
    case "edge":
      if (thisFlow && event.run_id === flowRunState.shownRunId) queueEdgeDecision(event.run_id, event.edge_id, event.fired);
      return;
    case "run_finished":
      void finishRun(event.flow_id, event.run_id, event.summary, thisFlow);
      return;
  }
}

async function finishRun(flowId: string, runId: string, summary: FlowRunSummary, thisFlow: boolean): Promise<void> {
  const reload = reloadFlowList();
  if (!thisFlow) {
    if (summary.status === "failed" && summary.trigger === "schedule")
      showToast({ kind: "error", title: `Scheduled flow "${summary.flow_name}" failed`, message: summary.error ?? "" });
    await reload;
    return;
  }
  await showFinishedRun(runId, summary);
  const history = reloadHistory(flowId);
  if (summary.status === "failed") showToast({ kind: "error", title: `"${summary.flow_name}" failed`, message: summary.error ?? "" });
  else if (summary.status === "success" && summary.trigger === "manual")
    showToast({
      kind: "success",
      title: `"${summary.flow_name}" finished`,
      message: `${summary.succeeded} succeeded · ${summary.failed} failed · ${summary.skipped} skipped · ${Math.round(summary.duration_ms)} ms`,
    });
  await Promise.all([reload, history]);
}
