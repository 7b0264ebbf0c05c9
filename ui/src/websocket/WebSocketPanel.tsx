// What the workbench shows for a WebSocket tab: the URL bar with Connect / Disconnect,
// then the message composer (with saved templates), the handshake's params, headers and
// auth, and the connection settings beside the frame log.

import { For, Match, Show, Switch } from "solid-js";
import { Plug, Send, Unplug, X } from "lucide-solid";
import type { RequestTabState } from "../gen/commands";
import { CodeEditor } from "../editor/CodeEditor";
import { TemplatedInput } from "../editor/TemplatedInput";
import { KeyValueTable } from "../request/KeyValueTable";
import { RequestAuthSection } from "../request/RequestAuthSection";
import { HEADER_SUGGESTIONS } from "../request/editor_section";
import { SplitPanes } from "../shell/SplitPanes";
import { Pill } from "../ui/Pill";
import { handleUrlBarPaste } from "../workbench/paste_actions";
import { setActiveWsField, updateActiveTabUrl } from "../workbench/tab_actions";
import { activeTab } from "../workbench/tabs_store";
import { connectOrSendActiveWebSocket } from "../workbench/websocket_actions";
import { WsMessageLog } from "./WsMessageLog";
import { WsSettings } from "./WsSettings";
import { TemplatesPopover } from "./WsTemplatesPopover";
import { banner, beautify, FORMATS, ping, reuse, send, setBanner, setSubTab, subTab, type SubTab } from "./ws_panel_state";
import { disconnectWebSocket, webSocketSession } from "./ws_session_store";

const counted = (rows: RequestTabState["params"]) => rows.filter((r) => r.enabled !== false && r.key.trim() !== "").length;

export default function WebSocketPanel() {
  const tab = () => activeTab();
  return (
    <Show when={tab()?.protocol === "websocket" ? tab() : undefined}>
      {(t) => (
        <div class="flex h-full min-h-0 flex-col" data-testid="ws-panel">
          <UrlBar tab={t()} />
          <div class="min-h-0 flex-1 border-t border-subtle">
            <SplitPanes
              leftId="ws-editor-pane"
              rightId="ws-log-pane"
              initialLeft={46}
              minPercent={25}
              left={<EditorPane tab={t()} />}
              right={
                <WsMessageLog
                  session={webSocketSession(t().id)}
                  hideControl={t().websocket.hide_control_frames}
                  onPing={() => void ping(t().id)}
                  onReuse={(frame) => reuse(frame)}
                />
              }
            />
          </div>
        </div>
      )}
    </Show>
  );
}

function UrlBar(props: { tab: RequestTabState }) {
  const session = () => webSocketSession(props.tab.id);
  const pending = () => session()?.reconnectAt() != null;
  const status = () => session()?.status();
  const busy = () => pending() || (status() !== undefined && status() !== "closed");
  const pill = (): [string, "yellow" | "lime", boolean] | null => {
    if (pending()) return ["Reconnecting…", "yellow", false];
    switch (status()) {
      case "connected": return ["Connected", "lime", true];
      case "connecting": return ["Connecting…", "yellow", false];
      case "closing": return ["Closing…", "yellow", false];
      default: return null;
    }
  };
  const stop = (): [string, string] =>
    pending()
      ? ["Stop", "Stop reconnecting"]
      : status() === "connecting"
        ? ["Cancel", "Stop connecting"]
        : status() === "closing"
          ? ["Closing…", "Send a close frame (1000 Normal Closure)"]
          : ["Disconnect", "Send a close frame (1000 Normal Closure)"];
  return (
    <div class="flex shrink-0 items-center gap-2 px-4 py-3">
      <Pill colour="purple" title="WebSocket request" class="shrink-0">WS</Pill>
      <div class="relative flex min-w-0 flex-1 items-center">
        <TemplatedInput
          variant="url"
          chainButton
          ariaLabel="WebSocket URL"
          testId="ws-url"
          placeholder="ws://localhost:45123/__debug/ws-echo or wss://ws.postman-echo.com/raw"
          value={props.tab.url}
          onChange={updateActiveTabUrl}
          onPaste={handleUrlBarPaste}
          onEnter={() => {
            if (!busy()) void connectOrSendActiveWebSocket();
          }}
        />
        <Show when={pill()}>
          {(p) => (
            <span role="status" aria-live="polite" class="pointer-events-none absolute right-10 top-1/2 -translate-y-1/2">
              <Pill colour={p()[1]} testId="ws-url-status">
                <Show when={p()[2]}><span class="live-dot" /></Show>
                {p()[0]}
              </Pill>
            </span>
          )}
        </Show>
      </div>
      <Show
        when={busy()}
        fallback={
          <button
            class="btn btn-primary w-30 shrink-0"
            title="Open the WebSocket connection (Ctrl+Enter)"
            onClick={() => void connectOrSendActiveWebSocket()}
            data-testid="ws-connect"
          >
            <Plug size={14} /> Connect
          </button>
        }
      >
        <button
          class="btn w-30 shrink-0"
          title={stop()[1]}
          disabled={status() === "closing" && !pending()}
          onClick={() => void disconnectWebSocket(props.tab.id, 1000, "")}
          data-testid="ws-disconnect"
        >
          <Unplug size={14} /> {stop()[0]}
        </button>
      </Show>
    </div>
  );
}

function EditorPane(props: { tab: RequestTabState }) {
  const tabs = (): { id: SubTab; label: string; count?: number }[] => [
    { id: "message", label: "Message" },
    { id: "params", label: "Params", count: counted(props.tab.params) },
    { id: "headers", label: "Headers", count: counted(props.tab.headers) },
    { id: "auth", label: "Auth" },
    { id: "settings", label: "Settings" },
  ];
  return (
    <section class="flex h-full min-w-0 flex-col" aria-label="WebSocket request editor">
      <div class="flex shrink-0 items-center gap-0.5 overflow-x-auto border-b border-subtle pl-3 no-scrollbar" role="tablist">
        <For each={tabs()}>
          {(s) => (
            <button
              role="tab"
              class="sub-tab"
              data-active={subTab() === s.id ? "" : undefined}
              aria-selected={subTab() === s.id}
              data-testid={`ws-tab-${s.id}`}
              onClick={() => setSubTab(s.id)}
            >
              {s.label}
              <Show when={s.count}>
                <span class="pill pill-neutral !px-1.5">{s.count}</span>
              </Show>
            </button>
          )}
        </For>
      </div>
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
        <div role="radiogroup" aria-label="Message format" class="flex rounded-control border border-subtle p-0.5">
          <For each={FORMATS}>
            {(f) => (
              <button
                role="radio"
                aria-checked={ws().draft_format === f.value}
                title={f.hint}
                class="rounded-md px-2 py-0.5 text-sm"
                classList={{
                  "bg-tertiary text-primary": ws().draft_format === f.value,
                  "text-secondary hover:text-primary": ws().draft_format !== f.value,
                }}
                onClick={() => setActiveWsField("draft_format", f.value)}
              >
                {f.label}
              </button>
            )}
          </For>
        </div>
        <span class="flex-1" />
        <TemplatesPopover tab={props.tab} connected={connected()} />
        <button
          class="btn btn-primary btn-sm"
          title={connected() ? "Send (Ctrl+Enter)" : "Connect first"}
          disabled={!connected()}
          onClick={() => void send(props.tab.id, ws().draft_format, ws().draft, null, ws().disabled_draft_paths ?? [])}
          data-testid="ws-send"
        >
          <Send size={13} /> Send
        </button>
      </div>
      <Show when={banner()}>
        {(b) => (
          <div
            class="flex shrink-0 items-start gap-2 rounded-lg border px-3 py-2 text-sm"
            classList={{
              "border-[var(--badge-rose-text)] text-error": b().tone === "error",
              "border-[var(--badge-yellow-text)] text-[var(--badge-yellow-text)]": b().tone === "notice",
            }}
            role={b().tone === "error" ? "alert" : "status"}
            data-testid="ws-banner"
          >
            <span class="min-w-0 flex-1 break-words">{b().text}</span>
            <button class="icon-btn !h-5 !w-5" title="Dismiss" aria-label="Dismiss" onClick={() => setBanner(null)}>
              <X size={12} />
            </button>
          </div>
        )}
      </Show>
      <Show when={props.tab.id} keyed>
        {(_id) => (
          <CodeEditor
            class="min-h-40 flex-1"
            value={ws().draft}
            onChange={(v) => setActiveWsField("draft", v)}
            language={ws().draft_format === "json" ? "json" : "text"}
            placeholder={format().placeholder}
            ariaLabel="WebSocket message"
            testId="ws-composer"
            onBeautify={() => {
              if (ws().draft_format === "json") void beautify(ws().draft);
            }}
            toggles={{
              disabled: ws().disabled_draft_paths ?? [],
              onChange: (paths) => setActiveWsField("disabled_draft_paths", paths),
            }}
          />
        )}
      </Show>
    </div>
  );
}
