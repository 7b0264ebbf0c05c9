// The WebSocket panel's own state, which outlives a switch from one WebSocket tab to
// another, and the sends and edits its parts share.

import { createSignal } from "solid-js";
import type { WsFrame, WsPayloadFormat } from "../gen/commands";
import { beautifyPayload, replyOf, sentBanner, type Banner } from "../live/live_panel_actions";
import { setActiveWsField } from "../workbench/tab_actions";
import { activeTab } from "../workbench/tabs_store";
import { asCoreError } from "../workbench/types";
import { pingWebSocket, sendWebSocketMessage } from "./ws_session_store";
import { reusedDraft } from "./ws_texts";

export const FORMATS: { value: WsPayloadFormat; label: string; hint: string; placeholder: string; pill: string }[] = [
  { value: "text", label: "Text", hint: "Text frame, sent as typed", placeholder: "Hello from Corvanite ({{variables}} work here too)", pill: "Text" },
  { value: "json", label: "JSON", hint: "Text frame, validated as JSON (Ctrl+B beautifies)", placeholder: '{"action": "subscribe", "channel": "tickers"}', pill: "JSON" },
  { value: "base64", label: "Binary (base64)", hint: "Binary frame from base64, e.g. aGVsbG8=", placeholder: "aGVsbG8gd2Vic29ja2V0", pill: "B64" },
  { value: "hex", label: "Hex", hint: "Binary frame from hex digits, e.g. de ad be ef", placeholder: "de ad be ef", pill: "Hex" },
];

export type SubTab = "message" | "params" | "headers" | "auth" | "settings";

export const [subTab, setSubTab] = createSignal<SubTab>("message");
export const [banner, setBanner] = createSignal<Banner | null>(null);

/** Puts a logged frame's payload in the composer and shows it. */
export function reuse(frame: WsFrame): void {
  const { format, draft } = reusedDraft(frame);
  setActiveWsField("draft_format", format);
  setActiveWsField("draft", draft);
  setSubTab("message");
}

export async function send(tabId: string, format: WsPayloadFormat, payload: string, note: string | null, paths: readonly string[]) {
  setBanner(null);
  setBanner(sentBanner(await replyOf(() => sendWebSocketMessage(tabId, format, payload, note, paths)), "Sent, but"));
}

/** The log's ping button: a ping with the payload "ping"; a refusal goes to the banner. */
export async function ping(tabId: string): Promise<void> {
  const reply = await replyOf(async () => (await pingWebSocket(tabId, "ping")) ?? { status: "ok" as const, data: null });
  if (reply.status === "error") setBanner({ tone: "error", text: asCoreError(reply.error).message });
}

export async function beautify(draft: string): Promise<void> {
  const result = await beautifyPayload(draft);
  if ("error" in result) {
    setBanner({ tone: "error", text: result.error });
    return;
  }
  const tab = activeTab();
  if (tab?.protocol === "websocket" && tab.websocket.draft === draft) setActiveWsField("draft", result.text);
}
