// The frame the MQTT and Socket.IO panels share: the URL bar with Connect / Disconnect,
// the sub-tab strip with a demo button at its right end, the banner, the labelled choice
// list, and the composer's send button and payload editor.

import { For, Show, type JSX } from "solid-js";
import { Plug, Send, Unplug, X } from "lucide-solid";
import type { RequestTabState } from "../gen/commands";
import { CodeEditor } from "../editor/CodeEditor";
import { TemplatedInput } from "../editor/TemplatedInput";
import { Pill } from "../ui/Pill";
import { handleUrlBarPaste } from "../workbench/paste_actions";
import { updateActiveTabUrl } from "../workbench/tab_actions";
import { connectOrSendActiveLive } from "../workbench/live_actions";
import type { BadgeColour } from "../workbench/pills";
import { disconnectLive, liveSession } from "./live_session_store";
import type { Banner } from "./live_panel_actions";

export function LiveUrlBar(props: {
  tab: RequestTabState;
  pill: string;
  pillColour: BadgeColour;
  pillTitle: string;
  fieldLabel: string;
  placeholder: string;
  chainButton: boolean;
  connectTitle: string;
  disconnectTitle?: (connecting: boolean) => string;
  testPrefix: string;
}) {
  const status = () => liveSession(props.tab.id)?.status();
  const busy = () => status() !== undefined && status() !== "closed";
  const stopLabel = () => (status() === "connecting" ? "Cancel" : status() === "closing" ? "Closing…" : "Disconnect");
  return (
    <div class="flex shrink-0 items-center gap-2 px-4 py-3">
      <Pill colour={props.pillColour} title={props.pillTitle} class="shrink-0">{props.pill}</Pill>
      <div class="flex min-w-0 flex-1 items-center">
        <TemplatedInput
          variant="url"
          chainButton={props.chainButton}
          ariaLabel={props.fieldLabel}
          testId={`${props.testPrefix}-url`}
          placeholder={props.placeholder}
          value={props.tab.url}
          onChange={updateActiveTabUrl}
          onPaste={handleUrlBarPaste}
          onEnter={() => {
            if (!busy()) void connectOrSendActiveLive();
          }}
        />
      </div>
      <Show
        when={busy()}
        fallback={
          <button
            class="btn btn-primary w-30 shrink-0"
            title={props.connectTitle}
            onClick={() => void connectOrSendActiveLive()}
            data-testid={`${props.testPrefix}-connect`}
          >
            <Plug size={14} /> Connect
          </button>
        }
      >
        <button
          class="btn w-30 shrink-0"
          title={props.disconnectTitle?.(status() === "connecting")}
          disabled={status() === "closing"}
          onClick={() => void disconnectLive(props.tab.id)}
          data-testid={`${props.testPrefix}-disconnect`}
        >
          <Unplug size={14} /> {stopLabel()}
        </button>
      </Show>
    </div>
  );
}

export interface SubTabItem<T extends string> {
  id: T;
  label: string;
  count?: number;
  /** A count in the error colour (shown above 0). */
  errorCount?: number;
  /** A dot: the section holds something that applies. */
  dot?: boolean;
}

export function SubTabStrip<T extends string>(props: {
  items: SubTabItem<T>[];
  active: T;
  onSelect: (id: T) => void;
  testPrefix: string;
  end: JSX.Element;
}) {
  return (
    <div class="flex shrink-0 items-center gap-0.5 border-b border-subtle pl-3 pr-2" role="tablist">
      <div class="flex min-w-0 flex-1 flex-wrap items-center gap-0.5">
        <For each={props.items}>
          {(s) => (
            <button
              role="tab"
              class="sub-tab"
              data-active={props.active === s.id ? "" : undefined}
              aria-selected={props.active === s.id}
              data-testid={`${props.testPrefix}-tab-${s.id}`}
              onClick={() => props.onSelect(s.id)}
            >
              {s.label}
              <Show when={s.count}>
                <span class="pill pill-neutral !px-1.5">{s.count}</span>
              </Show>
              <Show when={s.errorCount}>
                <span class="pill pill-rose !px-1.5" data-testid={`${props.testPrefix}-tab-${s.id}-errors`}>{s.errorCount}</span>
              </Show>
              <Show when={s.dot}>
                <span class="h-1.5 w-1.5 rounded-full bg-accent" />
              </Show>
            </button>
          )}
        </For>
      </div>
      {props.end}
    </div>
  );
}

export function PanelBanner(props: { banner: Banner | null; onDismiss: () => void; testId: string }) {
  return (
    <Show when={props.banner}>
      {(b) => (
        <div
          class="mx-4 mt-2 flex shrink-0 items-start gap-2 rounded-lg border border-subtle px-3 py-2 text-sm"
          classList={{ "text-error": b().error, "text-secondary": !b().error }}
          role={b().error ? "alert" : "status"}
          data-testid={props.testId}
        >
          <span class="min-w-0 flex-1 break-words">{b().text}</span>
          <button class="icon-btn !h-5 !w-5" title="Dismiss" aria-label="Dismiss" onClick={() => props.onDismiss()}>
            <X size={12} />
          </button>
        </div>
      )}
    </Show>
  );
}

/** A select over value/label pairs, with a visible or hidden label. */
export function ChoiceSelect<T extends string | number>(props: {
  label: string;
  choices: [T, string][];
  value: T;
  onChange: (value: T) => void;
  showLabel?: boolean;
  class?: string;
  testId?: string;
}) {
  const select = (
    <select
      class={`field !h-7 !w-auto text-sm ${props.class ?? ""}`}
      aria-label={props.label}
      value={String(props.value)}
      onChange={(e) => {
        const raw = e.currentTarget.value;
        const found = props.choices.find(([v]) => String(v) === raw);
        if (found) props.onChange(found[0]);
      }}
      data-testid={props.testId}
    >
      <For each={props.choices}>{([value, text]) => <option value={String(value)}>{text}</option>}</For>
    </select>
  );
  return (
    <Show when={props.showLabel} fallback={select}>
      <label class="flex items-center gap-1.5 text-sm">
        <span class="text-secondary">{props.label}</span>
        {select}
      </label>
    </Show>
  );
}

/** Publish / Emit: enabled only while connected, else titled "Connect first". */
export function SendButton(props: { label: string; title: string; connected: boolean; onClick: () => void; testId: string }) {
  return (
    <button
      class="btn btn-primary btn-sm"
      title={props.connected ? props.title : "Connect first"}
      disabled={!props.connected}
      onClick={() => props.onClick()}
      data-testid={props.testId}
    >
      <Send size={13} /> {props.label}
    </button>
  );
}

/** The composer's code editor, made anew per tab: JSON highlighting, Ctrl+B beautify and
 *  key toggles for the "json" format. */
export function PayloadEditor(props: {
  tabId: string;
  value: string;
  onChange: (value: string) => void;
  json: boolean;
  placeholder: string;
  ariaLabel: string;
  testId: string;
  onBeautify: () => void;
  disabledPaths: readonly string[];
  onPaths: (paths: string[]) => void;
}) {
  return (
    <Show when={props.tabId} keyed>
      {(_id) => (
        <CodeEditor
          class="min-h-40 flex-1"
          value={props.value}
          onChange={props.onChange}
          language={props.json ? "json" : "text"}
          placeholder={props.placeholder}
          ariaLabel={props.ariaLabel}
          testId={props.testId}
          onBeautify={() => {
            if (props.json) props.onBeautify();
          }}
          toggles={{ disabled: props.disabledPaths, onChange: props.onPaths }}
        />
      )}
    </Show>
  );
}
