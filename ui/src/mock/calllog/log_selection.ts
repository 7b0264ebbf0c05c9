// The log row open in the detail pane: selecting asks the engine for the row's detail and
// keeps only the reply of the newest selection; clearing empties the page at once.

import { createStore } from "solid-js/store";
import { isDesktop } from "../../bridge/host";
import { commands, type ChaosLogDetail } from "../../gen/commands";
import { clearChaosBadge } from "../../chaos/chaos_badge";
import { errorToast } from "../../workbench/toasts";
import { asCoreError } from "../../workbench/types";
import { mockFeedListeners, mockState, setMockState } from "../mock_store";

export interface LogDetailState {
  detail: ChaosLogDetail | null;
  detailError: string | null;
}

export const [logDetail, setLogDetail] = createStore<LogDetailState>({ detail: null, detailError: null });

export interface LogSelectionEnv {
  desktop: () => boolean;
  commands: Pick<typeof commands, "chaosLogDetail" | "chaosClearLog">;
}

let env: LogSelectionEnv = { desktop: isDesktop, commands };
let asked = 0;

/** Tests: a scripted engine and a clean selection. */
export function setLogSelectionEnv(given: LogSelectionEnv): void {
  env = given;
  asked = 0;
  setLogDetail({ detail: null, detailError: null });
}

export async function selectLogRow(id: string | null): Promise<void> {
  setMockState("selectedLogId", id);
  setLogDetail("detailError", null);
  const mine = ++asked;
  if (id === null || !env.desktop()) {
    setLogDetail("detail", null);
    return;
  }
  const reply = await env.commands.chaosLogDetail(id);
  if (mine !== asked) return;
  if (reply.status === "ok") setLogDetail({ detail: reply.data, detailError: null });
  else setLogDetail({ detail: null, detailError: asCoreError(reply.error).message });
}

function emptied(): void {
  asked++;
  setMockState({ log: [], selectedLogId: null, stats: { injected: 0, latency: 0, errors: 0, drops: 0, corruptions: 0 } });
  setLogDetail({ detail: null, detailError: null });
  clearChaosBadge();
}

/** The page empties at once; a refusal says so and the feed fills it again. */
export async function clearCallLog(): Promise<void> {
  emptied();
  if (!env.desktop()) return;
  const reply = await env.commands.chaosClearLog();
  if (reply.status === "error") errorToast("Could not clear the log", asCoreError(reply.error));
}

mockFeedListeners.push((event) => {
  if (event.type === "cleared") emptied();
});

/** The selected row's id when it is still in the log. */
export function selectedLogRowId(): string | null {
  const id = mockState.selectedLogId;
  return id !== null && mockState.log.some((e) => e.id === id) ? id : null;
}
