// The Socket.IO panel's own state, which outlives a switch from one Socket.IO tab to
// another, and the actions its parts share: emit, beautify, reuse and listeners.

import { createSignal } from "solid-js";
import type { LiveEntry } from "../gen/commands";
import { beautifyPayload, replyOf, sentBanner, type Banner } from "../live/live_panel_actions";
import { emitSocketIo } from "../live/live_session_store";
import { setActiveSocketIoField } from "../workbench/tab_actions";
import { activeTab } from "../workbench/tabs_store";
import { addListeners, socketIoReuse } from "./socketio_texts";

export const DEMO_SOCKETIO_URL = "http://localhost:45123";

export type SioSubTab = "emit" | "listeners" | "params" | "headers" | "auth" | "settings";

export const [sioSubTab, setSioSubTab] = createSignal<SioSubTab>("emit");
export const [sioBanner, setSioBanner] = createSignal<Banner | null>(null);
export const [listenerField, setListenerField] = createSignal("");

export async function emitActive(): Promise<void> {
  const tab = activeTab();
  if (!tab || tab.protocol !== "socketio") return;
  setSioBanner(null);
  const s = tab.socketio;
  const ack = s.request_ack ? s.ack_timeout_ms : null;
  const reply = await replyOf(() =>
    emitSocketIo(tab.id, s.event_name, s.payload, s.payload_format, s.spread_args, ack, null, s.disabled_payload_paths ?? []),
  );
  setSioBanner(sentBanner(reply, "Emitted;", "info"));
}

export async function beautifyEmit(payload: string): Promise<void> {
  const result = await beautifyPayload(payload);
  if ("error" in result) {
    setSioBanner({ text: result.error, tone: "error" });
    return;
  }
  const tab = activeTab();
  if (tab?.protocol === "socketio" && tab.socketio.payload === payload) setActiveSocketIoField("payload", result.text);
}

export function reuseSocketIoEntry(entry: LiveEntry): void {
  const reused = socketIoReuse(entry);
  if (!reused) return;
  setActiveSocketIoField("event_name", reused.event);
  setActiveSocketIoField("payload_format", "json");
  setActiveSocketIoField("payload", reused.payload);
  setSioSubTab("emit");
}

/** Adds the typed names (or the given one) to the active tab's listeners. */
export function listen(typed: string): void {
  const tab = activeTab();
  if (!tab || tab.protocol !== "socketio") return;
  const next = addListeners(tab.socketio.listeners, typed);
  if (next.length !== tab.socketio.listeners.length) setActiveSocketIoField("listeners", next);
}
