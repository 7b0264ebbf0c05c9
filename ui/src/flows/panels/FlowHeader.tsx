// The studio's header: the flow's title, the status line with the save's progress, the
// issue pill, a schedule that waits to be switched on, and Validate, Export and Run Flow / Stop.

import { Show } from "solid-js";
import { AlertTriangle, CheckCircle2, Clock, Download, Play, Square, Workflow } from "lucide-solid";
import { Spinner } from "../../ui/Spinner";
import { showToast } from "../../workbench/toasts";
import { countWord, formatInterval } from "../flow_texts";
import { exportFlowWithDialog } from "../flow_dialogs";
import {
  flowState,
  flushFlowSave,
  runFlow,
  selectNode,
  setInspectorTab,
  stopFlow,
  switchScheduleOn,
  validateFlowNow,
} from "../flow_store";
import { flowRunState } from "../flow_run_store";
import { firstIssueNode, flowStatusText, pausedScheduleSecs, pausedScheduleTexts, saveStateText } from "./panel_texts";

/** Selects the first issue's node (or clears the selection) and shows the node tab. */
export function jumpToFirstIssue(): void {
  selectNode(firstIssueNode(flowState.issues));
  setInspectorTab("node");
}

async function validate(): Promise<void> {
  const issues = await validateFlowNow();
  if (issues === null) return;
  if (issues.length === 0) {
    showToast({ kind: "success", title: "No problems found", message: "Every node is configured and wired; the flow is ready to run." });
    return;
  }
  jumpToFirstIssue();
  showToast({ kind: "warning", title: `${countWord(issues.length, "problem")} to fix`, message: issues[0]!.message });
}

export function FlowHeader() {
  const running = () => flowRunState.runState === "running";
  const status = () =>
    flowStatusText({
      runState: flowRunState.runState,
      runError: flowRunState.runError,
      runSummary: flowRunState.runSummary,
      nodeRuns: flowRunState.nodeRuns,
      nodeCount: flowState.current?.nodes.length ?? 0,
      history: flowState.history,
    });
  const tone = () => {
    if (running()) return "text-secondary";
    const s = flowRunState.runSummary?.status;
    if (s === "success") return "text-[var(--badge-lime-text)]";
    if (s === "failed" || (flowRunState.runState === "failed" && flowRunState.runError !== null)) return "text-error";
    return "text-secondary";
  };
  const issueTitle = () => flowState.issues.map((i) => i.message).join("\n");
  return (
    <header class="flex h-12 shrink-0 items-center gap-3 border-b border-subtle px-4" data-testid="flow-header">
      <Workflow size={16} class="shrink-0 text-accent" />
      <div class="flex min-w-0 flex-1 flex-col">
        <h2 class="min-w-0 truncate text-md font-semibold" data-testid="flow-studio-title">{`Visual Flow Builder · ${flowState.current?.name ?? ""}`}</h2>
        <p class="flex min-w-0 items-center gap-1.5 truncate text-xs text-secondary" data-testid="flow-status-line">
          {/* The spinner and the Run and Stop buttons are made once and shown by the run's
              state: a run starts and ends without making or dropping elements (dropping the
              pressed Run button would also move the focus). */}
          <span class="flex shrink-0" hidden={!running()}>
            <Spinner size={11} />
          </span>
          <span class={tone()} title={flowRunState.runError ?? flowRunState.runSummary?.error ?? undefined} data-testid="flow-status">
            {status()}
          </span>
          <span data-testid="flow-save-state">{` · ${saveStateText(flowState.saving, flowState.dirty)}`}</span>
        </p>
      </div>
      <Show when={flowState.current ? pausedScheduleSecs(flowState.current) : null}>
        {(secs) => (
          <div class="flex shrink-0 items-center gap-1.5" data-testid="flow-schedule-paused">
            <span class="pill pill-orange gap-1" title={pausedScheduleTexts(secs()).title}>
              <Clock size={11} />
              {pausedScheduleTexts(secs()).pill}
            </span>
            <button class="btn btn-sm" title={`Run this flow every ${formatInterval(secs())} on its own`} onClick={switchScheduleOn}>
              Switch on
            </button>
          </div>
        )}
      </Show>
      <Show when={flowState.issues.length > 0}>
        <button class="pill pill-orange cursor-pointer gap-1" title={issueTitle()} onClick={jumpToFirstIssue} data-testid="flow-issue-pill">
          <AlertTriangle size={11} />
          {countWord(flowState.issues.length, "issue")}
        </button>
      </Show>
      <button class="btn btn-sm" title="Check every node and wire" onClick={() => void validate()}>
        <CheckCircle2 size={14} />
        Validate
      </button>
      <button
        class="btn btn-sm"
        title="Export as a .flow.json file"
        onClick={async () => {
          const open = flowState.current;
          if (!open) return;
          await flushFlowSave();
          await exportFlowWithDialog(open.id, open.name);
        }}
      >
        <Download size={14} />
        Export
      </button>
      <button class="btn btn-sm btn-primary" title="Run Flow (Ctrl+Enter)" hidden={running()} onClick={() => void runFlow()}>
        <Play size={14} />
        Run Flow
      </button>
      <button class="btn btn-sm btn-stop" title="Stop the running flow" hidden={!running()} onClick={() => void stopFlow()}>
        <Square size={13} />
        Stop
      </button>
    </header>
  );
}
