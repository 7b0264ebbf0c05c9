// What the workbench shows for a WebSocket tab: the URL bar with Connect / Disconnect,
// then the message composer (with saved templates), the handshake's params, headers and
// auth, and the connection settings beside the frame log.

import { Match, Show, Switch } from "solid-js";
import { Plug, Unplug } from "lucide-solid";
import type { RequestTabState } from "../workbench/tab_types";
import {
  BusyButton,
  LiveUrlBar,
  PanelBanner,
  PayloadEditor,
  ProtocolPanel,
  RadioSwitch,
  SendButton,
  type UrlStatus,
} from "../live/LivePanelParts";
import { KeyValueTable } from "../request/KeyValueTable";
import { RequestAuthSection } from "../request/RequestAuthSection";
import { counted } from "../request/counted_rows";
import { HEADER_SUGGESTIONS } from "../request/editor_section";
import { SubTabStrip, type SubTabItem } from "../ui/SubTabStrip";
import { setActiveWsField } from "../workbench/tab_actions";
import { activeTab } from "../workbench/tabs_store";
import { connectOrSendActiveWebSocket } from "../workbench/websocket_actions";
import { WsMessageLog } from "./WsMessageLog";
import { WsSettings } from "./WsSettings";
import { TemplatesPopover } from "./WsTemplatesPopover";
import { banner, beautify, FORMATS, ping, reuse, send, setBanner, setSubTab, subTab, type SubTab } from "./ws_panel_state";
import { disconnectWebSocket, isWebSocketBusy, webSocketSession } from "./ws_session_store";


export default function WebSocketPanel() {
  const tab = () => activeTab();
  return (
    <Show when={tab()?.protocol === "websocket" ? tab() : undefined}>
      {(t) => (
        <ProtocolPanel
          testPrefix="ws"
          bar={<UrlBar tab={t()} />}
          left={<EditorPane tab={t()} />}
          right={
            <WsMessageLog
              session={webSocketSession(t().id)}
              hideControl={t().websocket.hide_control_frames}
              onPing={() => void ping(t().id)}
              onReuse={(frame) => reuse(frame)}
            />
          }
          rightId="log"
          initialLeft={46}
        />
      )}
    </Show>
  );
}

function UrlBar(props: { tab: RequestTabState }) {
  const session = () => webSocketSession(props.tab.id);
  const pending = () => session()?.reconnectAt() != null;
  const status = () => session()?.status();
  const busy = () => isWebSocketBusy(props.tab.id);
  const pill = (): UrlStatus | null => {
    if (pending()) return { text: "Reconnecting…", colour: "yellow", testId: "ws-url-status" };
    switch (status()) {
      case "connected": return { text: "Connected", colour: "lime", dot: true, testId: "ws-url-status" };
      case "connecting": return { text: "Connecting…", colour: "yellow", testId: "ws-url-status" };
      case "closing": return { text: "Closing…", colour: "yellow", testId: "ws-url-status" };
      default: return null;
    }
  };
  const stop = (): [string, string] =>
    pending()
      ? ["Stop", "Stop reconnecting"]
      : status() === "connecting"
        ? ["Cancel", "Stop connecting"]
        : [status() === "closing" ? "Closing…" : "Disconnect", "Send a close frame (1000 Normal Closure)"];
  return (
    <LiveUrlBar
      tab={props.tab}
      pill="WS"
      pillColour="purple"
      pillTitle="WebSocket request"
      fieldLabel="WebSocket URL"
      placeholder="ws://localhost:45123/__debug/ws-echo or wss://ws.postman-echo.com/raw"
      chainButton
      testPrefix="ws"
      onEnter={() => {
        if (!busy()) void connectOrSendActiveWebSocket();
      }}
      status={pill()}
    >
      <BusyButton
        busy={busy()}
        start={{
          label: "Connect",
          icon: <Plug size={14} />,
          title: "Open the WebSocket connection (Ctrl+Enter)",
          onClick: () => void connectOrSendActiveWebSocket(),
          testId: "ws-connect",
        }}
        stop={{
          label: stop()[0],
          icon: <Unplug size={14} />,
          title: stop()[1],
          disabled: status() === "closing" && !pending(),
          onClick: () => void disconnectWebSocket(props.tab.id, 1000, ""),
          testId: "ws-disconnect",
        }}
      />
    </LiveUrlBar>
  );
}

function EditorPane(props: { tab: RequestTabState }) {
  const tabs = (): SubTabItem<SubTab>[] => [
    { id: "message", label: "Message" },
    { id: "params", label: "Params", count: counted(props.tab.params) },
    { id: "headers", label: "Headers", count: counted(props.tab.headers) },
    { id: "auth", label: "Auth" },
    { id: "settings", label: "Settings" },
  ];
  return (
    <section class="flex h-full min-w-0 flex-col" aria-label="WebSocket request editor">
      <SubTabStrip items={tabs()} active={subTab()} onSelect={setSubTab} testPrefix="ws" scroll />
      <div class="flex min-h-0 flex-1 flex-col overflow-auto px-4 py-3">
        <Switch>
          <Match when={subTab() === "message"}>
            <MessageTab tab={props.tab} />
          </Match>
          <Match when={subTab() === "params"}>
            <div class="mb-2 text-sm text-secondary">Query Params (sent in the upgrade request URL)</div>
            <KeyValueTable list="params" rows={props.tab.params} testId="ws-params-table" />
          </Match>
          <Match when={subTab() === "headers"}>
            <div class="mb-2 text-sm text-secondary">
              Handshake headers · Upgrade, Connection, Sec-WebSocket-Key/Version and Host are added by Corvanite.
            </div>
            <KeyValueTable list="headers" rows={props.tab.headers} suggestions={HEADER_SUGGESTIONS} testId="ws-headers-table" />
          </Match>
          <Match when={subTab() === "auth"}>
            <RequestAuthSection tab={props.tab} />
          </Match>
          <Match when={subTab() === "settings"}>
            <WsSettings tab={props.tab} />
          </Match>
        </Switch>
      </div>
    </section>
  );
}

function MessageTab(props: { tab: RequestTabState }) {
  const ws = () => props.tab.websocket;
  const connected = () => webSocketSession(props.tab.id)?.status() === "connected";
  const format = () => FORMATS.find((f) => f.value === ws().draft_format) ?? FORMATS[1];
  return (
    <div class="flex min-h-0 flex-1 flex-col gap-2">
      <div class="flex shrink-0 flex-wrap items-center gap-2">
        <RadioSwitch
          label="Message format"
          choices={FORMATS}
          value={ws().draft_format}
          onChange={(v) => setActiveWsField("draft_format", v)}
        />
        <span class="flex-1" />
        <TemplatesPopover tab={props.tab} connected={connected()} />
        <SendButton
          label="Send"
          title="Send (Ctrl+Enter)"
          connected={connected()}
          onClick={() => void send(props.tab.id, ws().draft_format, ws().draft, null, ws().disabled_draft_paths ?? [])}
          testId="ws-send"
        />
      </div>
      <PanelBanner banner={banner()} onDismiss={() => setBanner(null)} testId="ws-banner" class="" />
      <PayloadEditor
        tabId={props.tab.id}
        value={ws().draft}
        onChange={(v) => setActiveWsField("draft", v)}
        json={ws().draft_format === "json"}
        placeholder={format().placeholder}
        ariaLabel="WebSocket message"
        testId="ws-composer"
        onBeautify={() => void beautify(ws().draft)}
        disabledPaths={ws().disabled_draft_paths ?? []}
        onPaths={(paths) => setActiveWsField("disabled_draft_paths", paths)}
      />
    </div>
  );
}
