// The Settings sub-tab of a WebSocket tab: subprotocols, auto ping, reconnect, the
// largest message, control frames, and the request's network settings.

import { createSignal, For, Show } from "solid-js";
import * as SwitchControl from "@kobalte/core/switch";
import { X } from "lucide-solid";
import type { WsReconnect } from "../gen/commands";
import type { RequestTabState } from "../workbench/tab_types";
import { ChoiceSelect } from "../live/LivePanelParts";
import { NetworkCard } from "../request/NetworkSection";
import { setActiveWsField } from "../workbench/tab_actions";
import { webSocketSession } from "./ws_session_store";
import {
  addSubprotocols,
  clampAutoPing,
  clampMaxMessage,
  MAX_AUTO_PING_SECS,
  MAX_MESSAGE_MB,
  shownAutoPing,
  shownMaxMessage,
} from "./ws_texts";

const RECONNECT_CHOICES: [WsReconnect, string][] = [["off", "Off"], ["limited", "On · up to 10 tries"], ["always", "Always"]];

export function WsSettings(props: { tab: RequestTabState }) {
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
          <ClampedNumber
            class="w-full"
            placeholder="Off"
            stored={ws().auto_ping_secs}
            shown={shownAutoPing}
            clamp={clampAutoPing}
            onStore={(n) => setActiveWsField("auto_ping_secs", n)}
            range={`0 to ${MAX_AUTO_PING_SECS}`}
            testId="ws-auto-ping"
          />
        </label>
        <label class="flex flex-col gap-1 text-sm" title="Reopen the connection when it drops (1 s, 2 s, 4 s … up to 30 s apart)">
          <span class="font-semibold">Reconnect</span>
          <ChoiceSelect
            label="Reconnect"
            choices={RECONNECT_CHOICES}
            value={ws().reconnect}
            onChange={(v) => setActiveWsField("reconnect", v)}
            class="!h-8"
            testId="ws-reconnect"
          />
        </label>
      </div>
      <label class="flex flex-col gap-1 text-sm" title="Larger incoming messages close the connection (1009 Message Too Big)">
        <span class="font-semibold">Max message size</span>
        <span class="flex items-center gap-2">
          <ClampedNumber
            class="w-28"
            stored={ws().max_message_mb}
            shown={shownMaxMessage}
            clamp={clampMaxMessage}
            onStore={(n) => setActiveWsField("max_message_mb", n)}
            range={`1 to ${MAX_MESSAGE_MB}`}
            testId="ws-max-message"
          />
          <span class="text-secondary">MB</span>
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
      <NetworkCard tab={props.tab} open={networkOpen()} onToggle={() => setNetworkOpen(!networkOpen())} testId="ws-network" />
    </div>
  );
}

/** A whole-number setting: what is typed is clamped when the field is left, and the
 *  field then shows what was stored. */
function ClampedNumber(props: {
  class: string;
  placeholder?: string;
  stored: number;
  shown: (stored: number) => string;
  clamp: (typed: string) => number;
  onStore: (value: number) => void;
  range: string;
  testId: string;
}) {
  return (
    <input
      class={`field !h-8 ${props.class}`}
      type="text"
      inputmode="numeric"
      placeholder={props.placeholder}
      aria-description={props.range}
      value={props.shown(props.stored)}
      onChange={(e) => {
        const stored = props.clamp(e.currentTarget.value);
        props.onStore(stored);
        e.currentTarget.value = props.shown(stored);
      }}
      data-testid={props.testId}
    />
  );
}
