// The flow file dialogs: export the flow to a .flow.json file, import one.

import { openDialog, saveDialog } from "../bridge/plugins";
import { errorToast } from "../workbench/toasts";
import { exportFlow, importFlow } from "./flow_store";
import { flowFileName } from "./flow_texts";

const FLOW_FILTER = { name: "Corvanite flow", extensions: ["json"] };

function failureText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e && typeof e === "object" && "message" in e) return String((e as { message: unknown }).message);
  return String(e);
}

export async function exportFlowWithDialog(flowId: string, flowName: string): Promise<void> {
  let path: string | null;
  try {
    path = await saveDialog({ title: "Export flow", defaultPath: flowFileName(flowName), filters: [FLOW_FILTER] });
  } catch (e) {
    errorToast("Export failed", failureText(e));
    return;
  }
  if (path) await exportFlow(flowId, path);
}

export async function importFlowWithDialog(): Promise<void> {
  let chosen: string | string[] | null;
  try {
    chosen = await openDialog({ title: "Import flow", multiple: false, directory: false, filters: [FLOW_FILTER] });
  } catch (e) {
    errorToast("Import failed", failureText(e));
    return;
  }
  const path = Array.isArray(chosen) ? chosen[0] : chosen;
  if (path) await importFlow(path);
}
