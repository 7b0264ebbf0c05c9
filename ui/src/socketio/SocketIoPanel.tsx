// What the workbench shows for a Socket.IO tab: the server URL bar with Connect /
// Disconnect, then the emit composer, the listened events with their counts, the
// handshake's params, headers and auth, and the connection settings beside the live
// event log.

import { createMemo, For, Match, Show, Switch } from "solid-js";
import { X } from "lucide-solid";
import type { LiveEntry } from "../gen/commands";
import type { RequestTabState } from "../workbench/tab_types";
import { CodeEditor } from "../editor/CodeEditor";
import { TemplatedInput } from "../editor/TemplatedInput";
import { ChoiceSelect, LivePanel, PanelBanner, PayloadEditor, SendButton } from "../live/LivePanelParts";
import { liveSession } from "../live/live_session_store";
import { counted } from "../request/counted_rows";
import { HEADER_SUGGESTIONS } from "../request/editor_section";
import { KeyValueTable } from "../request/KeyValueTable";
import { NetworkSection } from "../request/NetworkSection";
import { RequestAuthSection } from "../request/RequestAuthSection";
import { SubTabStrip, type SubTabItem } from "../ui/SubTabStrip";
import { setActiveSocketIoField, updateActiveTabUrl } from "../workbench/tab_actions";
import { activeTab } from "../workbench/tabs_store";
import {
  beautifyEmit,
  DEMO_SOCKETIO_URL,
  emitActive,
  listen,
  listenerField,
  reuseSocketIoEntry,
  setListenerField,
  setSioBanner,
  setSioSubTab,
  sioBanner,
  sioSubTab,
  type SioSubTab,
} from "./socketio_panel_state";
import { clampAckTimeout, EventCounter, isReceivedEvent, SIO_FORMATS, SIO_VERSIONS } from "./socketio_texts";


export default function SocketIoPanel() {
  const tab = () => activeTab();
  return (
    <Show when={tab()?.protocol === "socketio" ? tab() : undefined}>
      {(t) => {
        const listeners = () => t().socketio.listeners;
        // Only while at least one listener is set; a new rule on every change of the list.
        const highlight = createMemo(() => {
          const names = new Set(listeners());
          if (names.size === 0) return undefined;
          return (entry: LiveEntry) => isReceivedEvent(entry) && names.has(entry.name);
        });
        return (
          <LivePanel
            tab={t()}
            kind="socketio"
            testPrefix="sio"
            bar={{
              pill: "SIO",
              pillColour: "indigo",
              pillTitle: "Socket.IO request",
              fieldLabel: "Socket.IO server URL",
              placeholder: "http://localhost:45123 (demo) or https://your-server.example.com",
              chainButton: true,
            }}
            connectTitle="Connect (Ctrl+Enter)"
            editor={<EditorPane tab={t()} />}
            log={{
              label: "Socket.IO",
              nameLabel: "Event",
              idleHint: "Enter a server URL and click Connect (or Demo Server for an offline one).",
              onReuse: reuseSocketIoEntry,
              highlightLabel: "Only listened events",
            }}
            highlight={highlight()}
          />
        );
      }}
    </Show>
  );
}

function EditorPane(props: { tab: RequestTabState }) {
  const tabs = (): SubTabItem<SioSubTab>[] => [
    { id: "emit", label: "Emit" },
    { id: "listeners", label: "Listeners", count: props.tab.socketio.listeners.length },
    { id: "params", label: "Params", count: counted(props.tab.params) },
    { id: "headers", label: "Headers", count: counted(props.tab.headers) },
    { id: "auth", label: "Auth" },
    { id: "settings", label: "Settings" },
  ];
  return (
    <section class="flex h-full min-w-0 flex-col" aria-label="Socket.IO request editor">
      <SubTabStrip
        items={tabs()}
        active={sioSubTab()}
        onSelect={setSioSubTab}
        testPrefix="sio"
        end={
          <button
            class="btn btn-sm shrink-0"
            title="Use the built-in demo Socket.IO server (offline)"
            onClick={() => updateActiveTabUrl(DEMO_SOCKETIO_URL)}
            data-testid="sio-demo"
          >
            Demo Server
          </button>
        }
      />
      <PanelBanner banner={sioBanner()} onDismiss={() => setSioBanner(null)} testId="sio-banner" />
      <div class="flex min-h-0 flex-1 flex-col overflow-auto px-4 py-3">
        <Switch>
          <Match when={sioSubTab() === "emit"}>
            <EmitTab tab={props.tab} />
          </Match>
          <Match when={sioSubTab() === "listeners"}>
            <ListenersTab tab={props.tab} />
          </Match>
          <Match when={sioSubTab() === "params"}>
            <div class="mb-2 text-sm text-secondary">Query params (sent with the handshake, readable as socket.handshake.query)</div>
            <KeyValueTable list="params" rows={props.tab.params} testId="sio-params-table" />
          </Match>
          <Match when={sioSubTab() === "headers"}>
            <div class="mb-2 text-sm text-secondary">Handshake headers (WebSocket upgrade request).</div>
            <KeyValueTable list="headers" rows={props.tab.headers} suggestions={HEADER_SUGGESTIONS} testId="sio-headers-table" />
          </Match>
          <Match when={sioSubTab() === "auth"}>
            <p class="mb-2 text-sm text-secondary">
              Sent as handshake headers. Many Socket.IO servers read a token from the auth payload instead (Settings → Auth payload).
            </p>
            <RequestAuthSection tab={props.tab} />
          </Match>
          <Match when={sioSubTab() === "settings"}>
            <SettingsTab tab={props.tab} />
          </Match>
        </Switch>
      </div>
    </section>
  );
}

function EmitTab(props: { tab: RequestTabState }) {
  const s = () => props.tab.socketio;
  const connected = () => liveSession(props.tab.id)?.status() === "connected";
  const json = () => s().payload_format === "json";
  return (
    <div class="flex min-h-0 flex-1 flex-col gap-2">
      <label class="flex flex-col gap-1 text-sm">
        <span class="text-secondary">Event name</span>
        <TemplatedInput
          variant="url"
          ariaLabel="Event name"
          testId="sio-event"
          placeholder="Event name, e.g. chat message"
          value={s().event_name}
          onChange={(v) => setActiveSocketIoField("event_name", v)}
          onEnter={() => {
            if (connected()) void emitActive();
          }}
        />
      </label>
      <div class="flex shrink-0 flex-wrap items-center gap-2 text-sm">
        <ChoiceSelect label="Argument format" choices={SIO_FORMATS} value={s().payload_format} onChange={(v) => setActiveSocketIoField("payload_format", v)} />
        <Show when={json()}>
          <label class="flex items-center gap-1" title={'Send ["a", 1] as two arguments: emit("event", "a", 1)'}>
            <input type="checkbox" checked={s().spread_args} onChange={(e) => setActiveSocketIoField("spread_args", e.currentTarget.checked)} />
            Array = several arguments
          </label>
          <button class="btn btn-sm" onClick={() => void beautifyEmit(s().payload)}>Beautify</button>
        </Show>
        <label class="flex items-center gap-1" title="Ask the server to acknowledge (it answers with the ack callback)">
          <input type="checkbox" checked={s().request_ack} onChange={(e) => setActiveSocketIoField("request_ack", e.currentTarget.checked)} data-testid="sio-ack" />
          Ack
        </label>
        <Show when={s().request_ack}>
          <span class="flex items-center gap-1">
            <input
              class="field !h-7 !w-24 text-sm"
              type="number"
              min="100"
              title="Ack timeout (ms)"
              aria-label="Ack timeout (ms)"
              value={s().ack_timeout_ms}
              onChange={(e) => {
                const stored = clampAckTimeout(e.currentTarget.value);
                setActiveSocketIoField("ack_timeout_ms", stored);
                e.currentTarget.value = String(stored);
              }}
              data-testid="sio-ack-timeout"
            />
            <span class="text-secondary">ms</span>
          </span>
        </Show>
        <span class="flex-1" />
        <SendButton label="Emit" title="Emit (Ctrl+Enter)" connected={connected()} onClick={() => void emitActive()} testId="sio-emit" />
      </div>
      <PayloadEditor
        tabId={props.tab.id}
        value={s().payload}
        onChange={(v) => setActiveSocketIoField("payload", v)}
        json={json()}
        placeholder={'{"text": "hello"} (empty = no arguments)'}
        ariaLabel="Socket.IO event argument"
        testId="sio-payload"
        onBeautify={() => void beautifyEmit(s().payload)}
        disabledPaths={s().disabled_payload_paths ?? []}
        onPaths={(paths) => setActiveSocketIoField("disabled_payload_paths", paths)}
      />
    </div>
  );
}

function ListenersTab(props: { tab: RequestTabState }) {
  const listeners = () => props.tab.socketio.listeners;
  // Grown with the log: the same map, changed in place, on every new batch.
  const counter = new EventCounter();
  const counts = createMemo(
    () => {
      const model = liveSession(props.tab.id);
      if (!model) return new Map<string, number>();
      model.log.version();
      return counter.update(model, model.log);
    },
    undefined,
    { equals: false },
  );
  const others = () => [...counts().entries()].filter(([name]) => !listeners().includes(name));
  const add = (e: Event) => {
    e.preventDefault();
    listen(listenerField());
    setListenerField("");
  };
  return (
    <div class="space-y-3 text-sm">
      <p class="text-secondary">
        Every event the server sends is logged. Listened events are highlighted, counted here, and can be shown alone (
        <b>Only listened events</b> in the log).
      </p>
      <form class="flex items-center gap-2" onSubmit={add}>
        <input
          class="field !h-8 min-w-0 flex-1 text-sm"
          aria-label="Add listener"
          placeholder="Event name(s), comma separated"
          value={listenerField()}
          onInput={(e) => setListenerField(e.currentTarget.value)}
          data-testid="sio-listener-field"
        />
        <button class="btn btn-sm" type="submit">Listen</button>
      </form>
      <div class="flex flex-wrap gap-1.5">
        <For each={listeners()}>
          {(name) => (
            <span class="pill pill-lime flex items-center gap-1" data-testid="sio-listener">
              <span class="font-mono">{name}</span>
              <span class="opacity-80">{counts().get(name) ?? 0}</span>
              <button
                class="opacity-70 hover:opacity-100"
                title={`Stop listening to ${name}`}
                aria-label={`Stop listening to ${name}`}
                onClick={() => setActiveSocketIoField("listeners", listeners().filter((l) => l !== name))}
              >
                <X size={11} />
              </button>
            </span>
          )}
        </For>
      </div>
      <Show when={others().length > 0}>
        <div class="space-y-1.5" data-testid="sio-also-received">
          <div class="text-secondary">Also received (click to listen):</div>
          <div class="flex flex-wrap gap-1.5">
            <For each={others()}>
              {([name, count]) => (
                <button class="pill pill-neutral flex items-center gap-1" title={`Listen to ${name}`} onClick={() => listen(name)} data-testid="sio-other-event">
                  <span class="font-mono">{name}</span>
                  <span class="opacity-80">{count}</span>
                </button>
              )}
            </For>
          </div>
        </div>
      </Show>
    </div>
  );
}

function SettingsTab(props: { tab: RequestTabState }) {
  const s = () => props.tab.socketio;
  return (
    <div class="space-y-4 text-md" data-testid="sio-settings">
      <div class="grid grid-cols-2 gap-3">
        <label class="flex flex-col gap-1">
          <span class="text-sm text-secondary">Server version</span>
          <ChoiceSelect label="Server version" choices={SIO_VERSIONS} value={s().version} onChange={(v) => setActiveSocketIoField("version", v)} class="!h-7 !w-full" />
        </label>
        <label class="flex flex-col gap-1">
          <span class="text-sm text-secondary">Path</span>
          <input class="field !h-8 text-sm" aria-label="Path" placeholder="/socket.io/" value={s().path} onInput={(e) => setActiveSocketIoField("path", e.currentTarget.value)} />
        </label>
        <label class="col-span-2 flex flex-col gap-1">
          <span class="text-sm text-secondary">Namespace</span>
          <input
            class="field !h-8 text-sm"
            aria-label="Namespace"
            placeholder="/ (or from the URL path, e.g. http://host/chat)"
            value={s().namespace}
            onInput={(e) => setActiveSocketIoField("namespace", e.currentTarget.value)}
          />
        </label>
      </div>
      <div class="space-y-2">
        <div class="text-sm font-semibold">Auth payload</div>
        <p class="text-sm text-secondary">
          JSON sent with the namespace CONNECT (<code class="font-mono">socket.handshake.auth</code>, v3 / v4 servers).{" "}
          <code class="font-mono">{"{{variables}}"}</code> work here.
        </p>
        <Show when={props.tab.id} keyed>
          {(_id) => (
            <CodeEditor
              class="min-h-24"
              value={s().auth_payload}
              onChange={(v) => setActiveSocketIoField("auth_payload", v)}
              language="json"
              placeholder={'{"token": "{{token}}"}'}
              ariaLabel="Socket.IO auth payload"
              toggles={{
                disabled: s().disabled_auth_paths ?? [],
                onChange: (paths) => setActiveSocketIoField("disabled_auth_paths", paths),
              }}
            />
          )}
        </Show>
      </div>
      <p class="text-sm text-secondary">
        The WebSocket transport is used (no HTTP long-polling). Network settings: DNS overrides, proxy, TLS and the connect timeout.
      </p>
      <NetworkSection tab={props.tab} />
    </div>
  );
}
