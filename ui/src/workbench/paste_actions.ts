// A command line pasted into the URL field: the engine recognises it and the request
// takes over the active tab (or opens in a new tab while the active one is busy), with a
// toast that tells what it became and what could not be carried over. A command the
// engine rejects opens the import dialog with the text, where the error is shown.

import { commands, type PastedRequest } from "../gen/commands";
import type { RequestTabState, TabInput } from "./tab_types";
import { isDesktop } from "../bridge/host";
import { openImportDialog } from "../transfer/transfer_store";
import { openRequestTab } from "./tab_actions";
import { normaliseTab } from "./tab_defaults";
import { activeTab, setTabsState, tabsState } from "./tabs_store";
import { showToast } from "./toasts";
import { isWebSocketBusy } from "../websocket/ws_session_store";
import { isLiveBusy } from "../live/live_session_store";
import { isGrpcBusy } from "../grpc/grpc_call_store";

const PROGRAMS = "curl|grpcurl|wscat|websocat|mosquitto_pub|mosquitto_sub|http|https|xh|xhs";
const COMMAND_LINE = new RegExp(
  String.raw`^(?:(?:\$|%|>) |PS [^\n]*?> )?\s*(?:& )?["']?(?:[^\s"']*[\\/])?(?:${PROGRAMS})(?:\.exe)?["']?\s+\S`,
  "i",
);
const FETCH_CALL = /^(?:(?:const|let|var)\s+[\w$]+\s*=\s*)?(?:await\s+)?(?:window\.|globalThis\.)?fetch\(/;
const LIVE_URL = /^(?:wss?|grpcs?|mqtts?):\/\/\S+$/i;

/** Whether a paste is worth asking the engine about: a command line, a fetch call, or
 * (in an HTTP tab) a bare WebSocket, gRPC or MQTT URL. Plain URLs paste as text. */
export function looksLikePastedCommand(text: string, protocol: RequestTabState["protocol"]): boolean {
  const trimmed = text.trim();
  if (trimmed === "") return false;
  if (COMMAND_LINE.test(trimmed) || FETCH_CALL.test(trimmed)) return true;
  return protocol === "http" && LIVE_URL.test(trimmed);
}

/** The toast of an imported paste: the summary, then each warning on its own line. */
export function pastedRequestToast(pasted: PastedRequest, newTab: boolean) {
  return {
    kind: pasted.warnings.length > 0 ? ("warning" as const) : ("success" as const),
    title: `Imported ${pasted.source_label}${newTab ? " into a new tab" : ""}`,
    message: [pasted.summary, ...pasted.warnings].join("\n"),
  };
}

/** The tab after taking over an imported request: its id, collection and a given name stay. */
export function applyPastedRequest(tab: RequestTabState, imported: TabInput): RequestTabState {
  const keepName = tab.name.trim() !== "" && !/^Untitled\b/.test(tab.name);
  const full = normaliseTab(imported);
  return {
    ...full,
    id: tab.id,
    collection_id: tab.collection_id,
    // Still the tab of the saved request it showed, opened from the same file.
    saved_id: tab.saved_id,
    opened_revision: tab.opened_revision,
    name: keepName ? tab.name : full.name,
    dirty: true,
  };
}

/** true when the paste was taken over; false: the text goes into the field as typed. */
export async function handleUrlBarPaste(text: string): Promise<boolean> {
  const tab = activeTab();
  if (!isDesktop() || !tab || !looksLikePastedCommand(text, tab.protocol)) return false;
  const reply = await commands.importPastedRequest(text);
  if (reply.status !== "ok") {
    openImportDialog(text, "paste");
    return true;
  }
  if (reply.data === null) return false;
  const current = tabsState.tabs.findIndex((t) => t.id === tab.id);
  const newTab =
    current < 0 || tabsState.sending[tab.id] === true || isWebSocketBusy(tab.id) || isLiveBusy(tab.id) || isGrpcBusy(tab.id);
  if (newTab) {
    openRequestTab({ ...reply.data.request, dirty: true });
  } else {
    setTabsState("tabs", current, applyPastedRequest(tabsState.tabs[current], reply.data.request));
    if (tabsState.tabs[current].protocol !== tab.protocol) {
      setTabsState("responses", tab.id, undefined);
      setTabsState("requestErrors", tab.id, undefined);
    }
  }
  showToast(pastedRequestToast(reply.data, newTab));
  return true;
}

/** The import dialog's paste: the request opens in a new tab, with the same toast. */
export function openImportedRequest(pasted: PastedRequest): RequestTabState {
  const tab = openRequestTab({ ...pasted.request, dirty: true });
  showToast(pastedRequestToast(pasted, true));
  return tab;
}
