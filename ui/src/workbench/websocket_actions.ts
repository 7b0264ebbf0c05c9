// What Send (Ctrl+Enter) means for the active WebSocket tab: send the draft while
// connected, else connect.

import type { CommandReply } from "../gen/commands";
import { connectWebSocket, sendWebSocketMessage, webSocketSession } from "../websocket/ws_session_store";
import { activeTab } from "./tabs_store";
import { errorToast, showToast } from "./toasts";
import { asCoreError } from "./types";

export const NO_WS_URL_MESSAGE = "Enter a WebSocket URL, e.g. ws://localhost:45123/__debug/ws-echo";

/** The "Sent as literal text" list: each name as {{name}}, joined by ", ". */
export function unresolvedList(names: readonly string[]): string {
  return names.map((n) => `{{${n}}}`).join(", ");
}

/** Sends through `send` and toasts the outcome: a failure (thrown or replied) as an error
 *  under `failTitle`, variables without a value as a warning. */
export async function toastSendReply(
  failTitle: string,
  send: () => Promise<CommandReply<{ unresolved_variables: string[] }>>,
): Promise<void> {
  let reply;
  try {
    reply = await send();
  } catch (e) {
    errorToast(failTitle, e instanceof Error ? e.message : String(e));
    return;
  }
  if (reply.status === "error") {
    errorToast(failTitle, asCoreError(reply.error));
  } else if (reply.data.unresolved_variables.length > 0) {
    showToast({
      kind: "warning",
      title: "Unresolved variables",
      message: `Sent as literal text: ${unresolvedList(reply.data.unresolved_variables)}`,
    });
  }
}

export async function connectOrSendActiveWebSocket(): Promise<void> {
  const tab = activeTab();
  if (!tab || tab.protocol !== "websocket") return;
  const model = webSocketSession(tab.id);
  const status = model?.status();
  if (status === "connecting" || status === "closing") return;
  if (status === "connected") {
    const ws = tab.websocket;
    await toastSendReply("Message not sent", () => sendWebSocketMessage(tab.id, ws.draft_format, ws.draft, null, ws.disabled_draft_paths ?? []));
    return;
  }
  if (!tab.url.trim()) {
    showToast({ kind: "warning", title: "No URL", message: NO_WS_URL_MESSAGE });
    return;
  }
  await connectWebSocket(tab);
}
