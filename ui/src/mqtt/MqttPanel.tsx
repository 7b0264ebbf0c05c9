// What the workbench shows for an MQTT tab: the broker URL bar with Connect / Disconnect,
// then the publish composer, the topic filters with the broker's answer, auth and the
// connection settings beside the live packet log.

import { For, Index, Match, Show, Switch } from "solid-js";
import { Plus, Trash2 } from "lucide-solid";
import type { MqttSubscription, RequestTabState } from "../workbench/tab_types";
import { TemplatedInput } from "../editor/TemplatedInput";
import { ChoiceSelect, LivePanel, PanelBanner, PayloadEditor, SendButton } from "../live/LivePanelParts";
import { liveSession } from "../live/live_session_store";
import { NetworkSection } from "../request/NetworkSection";
import { RequestAuthSection } from "../request/RequestAuthSection";
import { Pill } from "../ui/Pill";
import { SubTabStrip, type SubTabItem } from "../ui/SubTabStrip";
import { setActiveMqttField } from "../workbench/tab_actions";
import { activeTab } from "../workbench/tabs_store";
import {
  beautifyPublish,
  mqttBanner,
  mqttSubTab,
  publishActive,
  reuseMqttEntry,
  setMqttBanner,
  setMqttSubTab,
  startDemoBroker,
  subscribeRow,
  unsubscribeRow,
  type MqttSubTab,
} from "./mqtt_panel_state";
import { brokerFilterOf, clampKeepAlive, MQTT_FORMATS, newSubscriptionRow, QOS_CHOICES, subscriptionPill } from "./mqtt_texts";

export default function MqttPanel() {
  const tab = () => activeTab();
  return (
    <Show when={tab()?.protocol === "mqtt" ? tab() : undefined}>
      {(t) => (
        <LivePanel
          tab={t()}
          kind="mqtt"
          testPrefix="mqtt"
          bar={{
            pill: "MQTT",
            pillColour: "orange",
            pillTitle: "MQTT 3.1.1 request",
            fieldLabel: "MQTT broker URL",
            placeholder: "mqtt://test.mosquitto.org:1883, mqtts://broker:8883 or mqtt://localhost:45127 (demo)",
          }}
          connectTitle="Connect to the broker (Ctrl+Enter)"
          disconnectTitle={(connecting) => (connecting ? "Stop connecting" : "Send DISCONNECT")}
          editor={<EditorPane tab={t()} />}
          log={{
            label: "MQTT",
            nameLabel: "Topic",
            idleHint: "Enter a broker URL and click Connect (or Demo Broker for an offline one).",
            onReuse: reuseMqttEntry,
          }}
          logExtra={<SubscribedStrip tabId={t().id} />}
        />
      )}
    </Show>
  );
}

/** While connected, the broker's view of every filter it reported. */
function SubscribedStrip(props: { tabId: string }) {
  const session = () => liveSession(props.tabId);
  const subs = () => (session()?.status() === "connected" ? session()!.subscriptions() : []);
  return (
    <Show when={subs().length > 0}>
      <div class="flex flex-wrap items-center gap-1.5 text-xs" data-testid="mqtt-subscribed">
        <span class="text-secondary">Subscribed:</span>
        <For each={subs()}>
          {(sub) => {
            const pill = () => subscriptionPill(sub);
            return (
              <Pill colour={pill()[1]} title={pill()[0]} testId="mqtt-subscribed-pill">
                <span class="font-mono">{sub.topic}</span>
              </Pill>
            );
          }}
        </For>
      </div>
    </Show>
  );
}

function EditorPane(props: { tab: RequestTabState }) {
  const tabs = (): SubTabItem<MqttSubTab>[] => [
    { id: "publish", label: "Publish" },
    { id: "subscriptions", label: "Subscriptions", count: props.tab.mqtt.subscriptions.length },
    { id: "auth", label: "Auth" },
    { id: "settings", label: "Settings" },
  ];
  return (
    <section class="flex h-full min-w-0 flex-col" aria-label="MQTT request editor">
      <SubTabStrip
        items={tabs()}
        active={mqttSubTab()}
        onSelect={setMqttSubTab}
        testPrefix="mqtt"
        end={
          <button class="btn btn-sm shrink-0" title="Use the built-in demo broker (offline)" onClick={() => void startDemoBroker()} data-testid="mqtt-demo">
            Demo Broker
          </button>
        }
      />
      <PanelBanner banner={mqttBanner()} onDismiss={() => setMqttBanner(null)} testId="mqtt-banner" />
      <div class="flex min-h-0 flex-1 flex-col overflow-auto px-4 py-3">
        <Switch>
          <Match when={mqttSubTab() === "publish"}>
            <PublishTab tab={props.tab} />
          </Match>
          <Match when={mqttSubTab() === "subscriptions"}>
            <SubscriptionsTab tab={props.tab} />
          </Match>
          <Match when={mqttSubTab() === "auth"}>
            <p class="mb-2 text-sm text-secondary">
              <b>Basic Auth</b> sends the MQTT username / password. A <b>Bearer</b>, <b>JWT</b> or <b>OAuth 2.0</b> token is sent as
              the password (with the username from Settings). Secrets stay in the OS keychain.
            </p>
            <RequestAuthSection tab={props.tab} />
          </Match>
          <Match when={mqttSubTab() === "settings"}>
            <SettingsTab tab={props.tab} />
          </Match>
        </Switch>
      </div>
    </section>
  );
}

function PublishTab(props: { tab: RequestTabState }) {
  const m = () => props.tab.mqtt;
  const connected = () => liveSession(props.tab.id)?.status() === "connected";
  const json = () => m().publish_format === "json";
  return (
    <div class="flex min-h-0 flex-1 flex-col gap-2">
      <label class="flex flex-col gap-1 text-sm">
        <span class="text-secondary">Topic</span>
        <TemplatedInput
          variant="url"
          ariaLabel="Topic"
          testId="mqtt-publish-topic"
          placeholder="Topic, e.g. corvanite/test/room1"
          value={m().publish_topic}
          onChange={(v) => setActiveMqttField("publish_topic", v)}
          onEnter={() => {
            if (connected()) void publishActive();
          }}
        />
      </label>
      <div class="flex shrink-0 flex-wrap items-center gap-2">
        <ChoiceSelect label="Publish QoS" choices={QOS_CHOICES} value={m().publish_qos} onChange={(v) => setActiveMqttField("publish_qos", v)} testId="mqtt-publish-qos" />
        <label class="flex items-center gap-1 text-sm" title="The broker keeps the last retained message per topic for new subscribers">
          <input type="checkbox" checked={m().publish_retain} onChange={(e) => setActiveMqttField("publish_retain", e.currentTarget.checked)} />
          Retain
        </label>
        <ChoiceSelect label="Payload format" choices={MQTT_FORMATS} value={m().publish_format} onChange={(v) => setActiveMqttField("publish_format", v)} testId="mqtt-publish-format" />
        <Show when={json()}>
          <button class="btn btn-sm" onClick={() => void beautifyPublish(m().publish_payload)}>Beautify</button>
        </Show>
        <span class="flex-1" />
        <SendButton label="Publish" title="Publish (Ctrl+Enter)" connected={connected()} onClick={() => void publishActive()} testId="mqtt-publish" />
      </div>
      <PayloadEditor
        tabId={props.tab.id}
        value={m().publish_payload}
        onChange={(v) => setActiveMqttField("publish_payload", v)}
        json={json()}
        placeholder={'{"temp": 24.5}'}
        ariaLabel="MQTT payload"
        testId="mqtt-payload"
        onBeautify={() => void beautifyPublish(m().publish_payload)}
        disabledPaths={m().disabled_publish_paths ?? []}
        onPaths={(paths) => setActiveMqttField("disabled_publish_paths", paths)}
      />
    </div>
  );
}

function SubscriptionsTab(props: { tab: RequestTabState }) {
  const rows = () => props.tab.mqtt.subscriptions;
  const session = () => liveSession(props.tab.id);
  const connected = () => session()?.status() === "connected";
  const write = (next: MqttSubscription[]) => setActiveMqttField("subscriptions", next);
  const change = (id: string, fields: Partial<MqttSubscription>) =>
    write(rows().map((r) => (r.id === id ? { ...r, ...fields } : { ...r })));
  return (
    <div class="space-y-2 text-sm">
      <p class="text-secondary">
        Topic filters. <code class="font-mono">+</code> matches one level (<code class="font-mono">home/+/temp</code>),{" "}
        <code class="font-mono">#</code> everything below (<code class="font-mono">sensors/#</code>). Ticked filters are subscribed when you
        connect.
      </p>
      <Index each={rows()}>
        {(row) => {
          const known = () => (connected() ? brokerFilterOf(session()!.subscriptions(), row()) : undefined);
          const pill = () => (known() ? subscriptionPill(known()!) : null);
          const offersUnsubscribe = () => !!known() && known()!.status !== "failed";
          return (
            <div class="flex items-center gap-2" data-testid="mqtt-filter-row">
              <input
                type="checkbox"
                title="Subscribe on connect"
                aria-label="Subscribe on connect"
                checked={row().enabled}
                onChange={(e) => change(row().id, { enabled: e.currentTarget.checked })}
              />
              <input
                class="field !h-7 min-w-0 flex-1 font-mono text-sm"
                aria-label="Topic filter"
                placeholder="sensors/#"
                value={row().topic}
                onInput={(e) => change(row().id, { topic: e.currentTarget.value })}
              />
              <ChoiceSelect label="Subscription QoS" choices={QOS_CHOICES} value={row().qos} onChange={(v) => change(row().id, { qos: v })} />
              <Show when={pill()}>
                {(p) => <Pill colour={p()[1]} testId="mqtt-filter-status">{p()[0]}</Pill>}
              </Show>
              <Show
                when={offersUnsubscribe()}
                fallback={
                  <button
                    class="btn btn-sm"
                    disabled={!connected() || row().topic.trim() === ""}
                    onClick={() => void subscribeRow(props.tab.id, row())}
                  >
                    Subscribe
                  </button>
                }
              >
                <button class="btn btn-sm" onClick={() => void unsubscribeRow(props.tab.id, row())}>Unsubscribe</button>
              </Show>
              <button class="icon-btn" title="Remove" aria-label="Remove" onClick={() => write(rows().filter((r) => r.id !== row().id).map((r) => ({ ...r })))}>
                <Trash2 size={13} />
              </button>
            </div>
          );
        }}
      </Index>
      <button class="btn btn-sm" onClick={() => write([...rows().map((r) => ({ ...r })), newSubscriptionRow()])} data-testid="mqtt-add-filter">
        <Plus size={13} /> Add topic filter
      </button>
    </div>
  );
}

function SettingsTab(props: { tab: RequestTabState }) {
  const m = () => props.tab.mqtt;
  const field = (label: string, value: string, placeholder: string, onInput: (v: string) => void) => (
    <label class="flex flex-col gap-1">
      <span class="text-sm text-secondary">{label}</span>
      <input class="field !h-8 text-sm" aria-label={label} placeholder={placeholder} value={value} onInput={(e) => onInput(e.currentTarget.value)} />
    </label>
  );
  return (
    <div class="space-y-4 text-md" data-testid="mqtt-settings">
      <div class="grid grid-cols-2 gap-3">
        {field("Client ID", m().client_id, "empty = random corvanite-xxxxxxxx", (v) => setActiveMqttField("client_id", v))}
        <label class="flex flex-col gap-1">
          <span class="text-sm text-secondary">Keep alive (s)</span>
          <input
            class="field !h-8 text-sm"
            type="number"
            min="0"
            max="65535"
            aria-label="Keep alive (s)"
            value={m().keep_alive_secs}
            onChange={(e) => {
              const stored = clampKeepAlive(e.currentTarget.value);
              setActiveMqttField("keep_alive_secs", stored);
              e.currentTarget.value = String(stored);
            }}
            data-testid="mqtt-keep-alive"
          />
        </label>
        <label class="flex flex-col gap-1">
          <span class="text-sm text-secondary">Clean session</span>
          <span class="flex h-8 items-center gap-1.5 text-sm">
            <input type="checkbox" checked={m().clean_session} onChange={(e) => setActiveMqttField("clean_session", e.currentTarget.checked)} />
            Start without the broker's stored session
          </span>
        </label>
        {field("Username", m().username, "for token auth (Basic Auth has its own)", (v) => setActiveMqttField("username", v))}
      </div>
      <div class="space-y-2">
        <div class="text-sm font-semibold">Last Will</div>
        <p class="text-sm text-secondary">Published by the broker if this client disconnects without saying goodbye.</p>
        <div class="grid grid-cols-2 gap-3">
          <input class="field !h-8 text-sm" aria-label="Will topic" placeholder="Will topic (empty = none)" value={m().will_topic} onInput={(e) => setActiveMqttField("will_topic", e.currentTarget.value)} />
          <input class="field !h-8 text-sm" aria-label="Will payload" placeholder="Will payload" value={m().will_payload} onInput={(e) => setActiveMqttField("will_payload", e.currentTarget.value)} />
        </div>
        <div class="flex items-center gap-3">
          <ChoiceSelect label="Will QoS" choices={QOS_CHOICES} value={m().will_qos} onChange={(v) => setActiveMqttField("will_qos", v)} />
          <label class="flex items-center gap-1 text-sm">
            <input type="checkbox" checked={m().will_retain} onChange={(e) => setActiveMqttField("will_retain", e.currentTarget.checked)} />
            Retain
          </label>
        </div>
      </div>
      <p class="text-sm text-secondary">
        Network: DNS overrides, proxy (HTTP CONNECT / SOCKS5), TLS for <code class="font-mono">mqtts://</code> (custom CA, client certificate,
        insecure mode) and the connect timeout.
      </p>
      <NetworkSection tab={props.tab} />
    </div>
  );
}
