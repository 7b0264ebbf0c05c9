// What the workbench shows for a WebSocket tab: the URL bar with Connect / Disconnect,
// then the message composer (with saved templates), the handshake's params, headers and
// auth, and the connection settings beside the frame log.

import { createSignal, For, Match, Show, Switch } from "solid-js";
import { Popover } from "@kobalte/core/popover";
import * as SwitchControl from "@kobalte/core/switch";
import { ChevronDown, ChevronRight, Download, Plug, Send, Trash2, Unplug, X } from "lucide-solid";
import type { RequestTabState, WsFrame, WsMessageTemplate, WsPayloadFormat, WsReconnect } from "../gen/commands";
import { commands } from "../gen/commands";
import { collectionState } from "../collections/collection_store";
import { effectiveNetwork, savedRequestOfTab } from "../collections/lookups";
import { TemplatedInput } from "../editor/TemplatedInput";
import { CodeEditor } from "../editor/CodeEditor";
import { KeyValueTable } from "../request/KeyValueTable";
import { NetworkSection } from "../request/NetworkSection";
import { RequestAuthSection } from "../request/RequestAuthSection";
import { HEADER_SUGGESTIONS } from "../request/editor_section";
import { SplitPanes } from "../shell/SplitPanes";
import { Pill } from "../ui/Pill";
import { engineState } from "../workbench/engine_store";
import { handleUrlBarPaste } from "../workbench/paste_actions";
import { setActiveWsField, updateActiveTabUrl } from "../workbench/tab_actions";
import { activeTab } from "../workbench/tabs_store";
import { asCoreError } from "../workbench/types";
import { connectOrSendActiveWebSocket, unresolvedList } from "../workbench/websocket_actions";
import { WsMessageLog } from "./WsMessageLog";
import { disconnectWebSocket, pingWebSocket, sendWebSocketMessage, webSocketSession } from "./ws_session_store";
import {
  addSubprotocols,
  clampAutoPing,
  clampMaxMessage,
  defaultTemplateName,
  MAX_AUTO_PING_SECS,
  MAX_MESSAGE_MB,
  reusedDraft,
  saveTemplate,
  shownAutoPing,
  shownMaxMessage,
  templateNote,
} from "./ws_texts";

const FORMATS: { value: WsPayloadFormat; label: string; hint: string; placeholder: string; pill: string }[] = [
  { value: "text", label: "Text", hint: "Text frame, sent as typed", placeholder: "Hello from Corvanite ({{variables}} work here too)", pill: "Text" },
  { value: "json", label: "JSON", hint: "Text frame, validated as JSON (Ctrl+B beautifies)", placeholder: '{"action": "subscribe", "channel": "tickers"}', pill: "JSON" },
  { value: "base64", label: "Binary (base64)", hint: "Binary frame from base64, e.g. aGVsbG8=", placeholder: "aGVsbG8gd2Vic29ja2V0", pill: "B64" },
  { value: "hex", label: "Hex", hint: "Binary frame from hex digits, e.g. de ad be ef", placeholder: "de ad be ef", pill: "Hex" },
];

const RECONNECT_CHOICES: [WsReconnect, string][] = [["off", "Off"], ["limited", "On · up to 10 tries"], ["always", "Always"]];

type SubTab = "message" | "params" | "headers" | "auth" | "settings";

const counted = (rows: RequestTabState["params"]) => rows.filter((r) => r.enabled !== false && r.key.trim() !== "").length;

// The panel's own state outlives a switch from one WebSocket tab to another.
const [subTab, setSubTab] = createSignal<SubTab>("message");
const [banner, setBanner] = createSignal<{ tone: "error" | "notice"; text: string } | null>(null);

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
                  onPing={() => void pingWebSocket(t().id, "ping")}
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

function reuse(frame: WsFrame): void {
  const { format, draft } = reusedDraft(frame);
  setActiveWsField("draft_format", format);
  setActiveWsField("draft", draft);
  setSubTab("message");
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
            <SettingsTab tab={props.tab} />
          </Match>
        </Switch>
      </div>
    </section>
  );
}

async function send(tabId: string, format: WsPayloadFormat, payload: string, note: string | null, paths: readonly string[]) {
  setBanner(null);
  const reply = await sendWebSocketMessage(tabId, format, payload, note, paths);
  if (reply.status === "error") {
    setBanner({ tone: "error", text: asCoreError(reply.error).message });
  } else if (reply.data.unresolved_variables.length > 0) {
    setBanner({
      tone: "notice",
      text: `Sent, but these variables have no value and went out as literal text: ${unresolvedList(reply.data.unresolved_variables)}`,
    });
  }
}

async function beautify(draft: string): Promise<void> {
  const reply = await commands.formatJsonBody(draft);
  if (reply.status === "error") {
    setBanner({ tone: "error", text: asCoreError(reply.error).message });
    return;
  }
  if (!reply.data.valid_json) {
    setBanner({ tone: "error", text: reply.data.error ?? "Not valid JSON" });
    return;
  }
  const tab = activeTab();
  if (tab?.protocol === "websocket" && tab.websocket.draft === draft) setActiveWsField("draft", reply.data.text);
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

function TemplatesPopover(props: { tab: RequestTabState; connected: boolean }) {
  const [open, setOpen] = createSignal(false);
  const [name, setName] = createSignal("");
  const ws = () => props.tab.websocket;
  const templates = () => ws().templates;
  const save = () => {
    setActiveWsField("templates", saveTemplate(templates(), name(), ws().draft_format, ws().draft));
    setName("");
  };
  const load = (t: WsMessageTemplate) => {
    setActiveWsField("draft_format", t.format);
    setActiveWsField("draft", t.payload);
    setOpen(false);
  };
  const remove = (t: WsMessageTemplate) =>
    setActiveWsField("templates", templates().filter((x) => x.id !== t.id).map((x) => ({ ...x })));
  return (
    <Popover open={open()} onOpenChange={setOpen} placement="bottom-end" gutter={4}>
      <Popover.Trigger class="btn btn-sm" title="Saved messages, re-sent with one click" data-testid="ws-templates">
        Templates
        <Show when={templates().length > 0}>
          <span class="pill pill-neutral !px-1.5">{templates().length}</span>
        </Show>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content class="z-50 w-[380px] rounded-xl border border-strong bg-elevated p-3 text-sm shadow-[var(--shadow-dropdown)]" data-testid="ws-templates-popover">
          <div class="mb-2 flex items-baseline gap-2">
            <Popover.Title class="font-semibold">Message templates</Popover.Title>
            <span class="text-xs text-muted">saved with the request</span>
          </div>
          <div class="max-h-[280px] overflow-auto">
            <Show
              when={templates().length > 0}
              fallback={<p class="py-2 text-secondary">No templates yet. Save the message in the composer below to re-send it with one click.</p>}
            >
              <For each={templates()}>
                {(t) => (
                  <div class="flex items-center gap-2 border-b border-subtle py-1.5" data-testid="ws-template-row">
                    <Pill colour="neutral" class="shrink-0">{FORMATS.find((f) => f.value === t.format)?.pill ?? t.format}</Pill>
                    <div class="min-w-0 flex-1">
                      <div class="truncate font-medium" data-testid="ws-template-name">{t.name}</div>
                      <div class="truncate font-mono text-xs text-muted" title={t.payload}>{t.payload.replace(/\s+/g, " ")}</div>
                    </div>
                    <button class="icon-btn !h-6 !w-6" title="Load into the composer" aria-label={`Load ${t.name}`} onClick={() => load(t)}>
                      <Download size={13} />
                    </button>
                    <button class="icon-btn !h-6 !w-6" title="Delete template" aria-label={`Delete ${t.name}`} onClick={() => remove(t)}>
                      <Trash2 size={13} />
                    </button>
                    <button
                      class="btn btn-sm"
                      title={props.connected ? "Send this template now" : "Connect first"}
                      disabled={!props.connected}
                      onClick={() => void send(props.tab.id, t.format, t.payload, templateNote(t.name), [])}
                      data-testid="ws-template-send"
                    >
                      Send
                    </button>
                  </div>
                )}
              </For>
            </Show>
          </div>
          <div class="mt-2 flex items-center gap-2">
            <input
              class="field !h-8 min-w-0 flex-1 text-sm"
              aria-label="Template name"
              placeholder={`Name · ${defaultTemplateName(ws().draft, templates().length)}`}
              value={name()}
              onInput={(e) => setName(e.currentTarget.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") save();
              }}
              data-testid="ws-template-name-field"
            />
            <button class="btn btn-sm" title="Save the composer's message as a template" onClick={save} data-testid="ws-template-save">
              Save current
            </button>
          </div>
        </Popover.Content>
      </Popover.Portal>
    </Popover>
  );
}

function SettingsTab(props: { tab: RequestTabState }) {
  const ws = () => props.tab.websocket;
  const [field, setField] = createSignal("");
  const [networkOpen, setNetworkOpen] = createSignal(false);
  const session = () => webSocketSession(props.tab.id);
  const picked = () => session()?.info()?.subprotocol ?? null;
  const live = () => session()?.status() === "connected" || session()?.status() === "connecting";
  const addTyped = () => {
    if (!field().trim()) return;
    setActiveWsField("subprotocols", addSubprotocols(ws().subprotocols, field()));
    setField("");
  };
  const networkSource = () => {
    if (!props.tab.network_inherit) return "Custom for this request";
    const saved = savedRequestOfTab(collectionState.collections, props.tab.id, props.tab.collection_id);
    const collectionId = saved?.collection_id ?? props.tab.collection_id ?? "";
    return `Inherited from ${effectiveNetwork(collectionState.collections, engineState.globalNetwork, collectionId, saved?.folder_path).source}`;
  };
  return (
    <div class="space-y-4 text-md" data-testid="ws-settings">
      <div>
        <div class="mb-1.5 text-sm font-semibold">Subprotocols</div>
        <div class="flex flex-wrap items-center gap-1.5">
          <For each={ws().subprotocols}>
            {(value) => (
              <span
                class="pill flex items-center gap-1"
                classList={{ "pill-lime": picked() === value, "pill-neutral": picked() !== value }}
                title={picked() === value ? "Picked by the server" : "Offered in Sec-WebSocket-Protocol"}
                data-testid="ws-subprotocol"
              >
                {value}
                <button
                  class="opacity-70 hover:opacity-100"
                  title={`Remove ${value}`}
                  aria-label={`Remove subprotocol ${value}`}
                  onClick={() => setActiveWsField("subprotocols", ws().subprotocols.filter((s) => s !== value))}
                >
                  <X size={11} />
                </button>
              </span>
            )}
          </For>
          <input
            class="field !h-7 min-w-50 flex-1 text-sm"
            aria-label="Add subprotocol"
            placeholder="Add subprotocol, press Enter"
            value={field()}
            onInput={(e) => setField(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                addTyped();
              }
            }}
            onBlur={addTyped}
            data-testid="ws-subprotocol-field"
          />
        </div>
      </div>
      <div class="grid grid-cols-2 gap-3">
        <label class="flex flex-col gap-1 text-sm" title="Send a ping frame this often while connected. Empty or 0 = off.">
          <span class="font-semibold">Auto ping every (s)</span>
          <input
            class="field !h-8"
            type="text"
            inputmode="numeric"
            placeholder="Off"
            value={shownAutoPing(ws().auto_ping_secs)}
            onChange={(e) => {
              const stored = clampAutoPing(e.currentTarget.value);
              setActiveWsField("auto_ping_secs", stored);
              e.currentTarget.value = shownAutoPing(stored);
            }}
            data-testid="ws-auto-ping"
            aria-describedby="ws-auto-ping-range"
          />
          <span id="ws-auto-ping-range" class="sr-only">{`0 to ${MAX_AUTO_PING_SECS}`}</span>
        </label>
        <label class="flex flex-col gap-1 text-sm" title="Reopen the connection when it drops (1 s, 2 s, 4 s … up to 30 s apart)">
          <span class="font-semibold">Reconnect</span>
          <select
            class="field !h-8"
            value={ws().reconnect}
            onChange={(e) => setActiveWsField("reconnect", e.currentTarget.value as WsReconnect)}
            data-testid="ws-reconnect"
          >
            <For each={RECONNECT_CHOICES}>{([value, label]) => <option value={value}>{label}</option>}</For>
          </select>
        </label>
      </div>
      <label class="flex flex-col gap-1 text-sm" title="Larger incoming messages close the connection (1009 Message Too Big)">
        <span class="font-semibold">Max message size</span>
        <span class="flex items-center gap-2">
          <input
            class="field !h-8 w-28"
            type="text"
            inputmode="numeric"
            value={shownMaxMessage(ws().max_message_mb)}
            onChange={(e) => {
              const stored = clampMaxMessage(e.currentTarget.value);
              setActiveWsField("max_message_mb", stored);
              e.currentTarget.value = shownMaxMessage(stored);
            }}
            data-testid="ws-max-message"
            aria-describedby="ws-max-message-range"
          />
          <span class="text-secondary">MB</span>
          <span id="ws-max-message-range" class="sr-only">{`1 to ${MAX_MESSAGE_MB}`}</span>
        </span>
      </label>
      <SwitchControl.Root
        class="switch flex cursor-pointer items-center gap-2 text-sm"
        checked={!ws().hide_control_frames}
        onChange={(on) => setActiveWsField("hide_control_frames", !on)}
      >
        <SwitchControl.Input data-testid="ws-show-control" />
        <SwitchControl.Control class="switch-track">
          <SwitchControl.Thumb class="switch-thumb" />
        </SwitchControl.Control>
        <SwitchControl.Label>Show control frames (ping / pong / close)</SwitchControl.Label>
      </SwitchControl.Root>
      <Show when={live()}>
        <p class="text-sm text-secondary">Subprotocols, auto ping and max message size apply from the next Connect.</p>
      </Show>
      <div class="rounded-xl border border-subtle">
        <button class="flex w-full items-center gap-2 px-3 py-2 text-left" onClick={() => setNetworkOpen(!networkOpen())} data-testid="ws-network">
          {networkOpen() ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
          <span class="font-semibold">Network</span>
          <span class="text-sm text-muted">proxy · TLS · DNS · timeout</span>
          <span class="flex-1" />
          <span class="text-sm text-secondary">{networkSource()}</span>
        </button>
        <Show when={networkOpen()}>
          <div class="border-t border-subtle p-3">
            <NetworkSection tab={props.tab} />
          </div>
        </Show>
      </div>
    </div>
  );
}
