// The flow entries of the command palette.

import { setActiveSection } from "../workbench/shell_actions";
import { setSidebarVisible } from "../shell/sidebar";
import { createFlow, flowState, runFlow, stopFlow } from "./flow_store";
import { flowRunState } from "./flow_run_store";

function showFlowsSection(): void {
  setActiveSection("flows");
  setSidebarVisible(true);
}

/** The run entry's title: stop while running, else run the open flow by name. */
export function flowRunTitle(openName: string | null, running: boolean): string {
  if (running) return "Flows: Stop the Running Flow";
  return openName === null ? "Flows: Run the Open Flow" : `Flows: Run "${openName}"`;
}

export function flowPaletteCommands(): { id: string; title: string; category: string; run: () => void }[] {
  const open = flowState.current;
  const running = open !== null && flowRunState.runState === "running";
  return [
    { id: "flow-new", title: "Flows: New Visual Flow", category: "Flows", run: () => { showFlowsSection(); void createFlow(); } },
    { id: "flow-open", title: "Flows: Open Visual Flow Builder", category: "Flows", run: showFlowsSection },
    {
      id: "flow-run",
      title: flowRunTitle(open?.name ?? null, running),
      category: "Flows",
      run: () => {
        showFlowsSection();
        if (!flowState.current) return;
        void (flowRunState.runState === "running" ? stopFlow() : runFlow());
      },
    },
  ];
}
