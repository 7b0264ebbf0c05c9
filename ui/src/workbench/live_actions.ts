// What Send (Ctrl+Enter) means for the active MQTT or Socket.IO tab: publish or emit the
// composer's message while connected, else connect.

import { connectLive, emitSocketIo, liveSession, publishMqtt } from "../live/live_session_store";
import { activeTab } from "./tabs_store";
import { showToast } from "./toasts";
import { toastSendReply } from "./websocket_actions";

export const NO_BROKER_URL_MESSAGE = "Enter a broker URL, e.g. mqtt://localhost:45127";
export const NO_SERVER_URL_MESSAGE = "Enter a server URL, e.g. http://localhost:45123";

async function sendActive(): Promise<void> {
  const tab = activeTab();
  if (!tab) return;
  if (tab.protocol === "mqtt") {
    const m = tab.mqtt;
    await toastSendReply("Not published", () =>
      publishMqtt(tab.id, m.publish_topic, m.publish_payload, m.publish_format, m.publish_qos, m.publish_retain, null, m.disabled_publish_paths ?? []),
    );
  } else {
    const s = tab.socketio;
    const ack = s.request_ack ? s.ack_timeout_ms : null;
    await toastSendReply("Not emitted", () =>
      emitSocketIo(tab.id, s.event_name, s.payload, s.payload_format, s.spread_args, ack, null, s.disabled_payload_paths ?? []),
    );
  }
}

export async function connectOrSendActiveLive(): Promise<void> {
  const tab = activeTab();
  if (!tab || (tab.protocol !== "mqtt" && tab.protocol !== "socketio")) return;
  const status = liveSession(tab.id)?.status();
  if (status === "connecting" || status === "closing") return;
  if (status === "connected") {
    await sendActive();
    return;
  }
  if (!tab.url.trim()) {
    showToast({ kind: "warning", title: "No URL", message: tab.protocol === "mqtt" ? NO_BROKER_URL_MESSAGE : NO_SERVER_URL_MESSAGE });
    return;
  }
  await connectLive(tab.protocol, tab);
}
