// The frame the protocol panels share: the URL bar with its status and a busy button
// (Connect / Disconnect, Invoke / Cancel), the sub-tab strip with a button at its right
// end, the banner, the labelled choice list, and the composer's send button and payload
// editor.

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
import { disconnectLive, isLiveBusy, liveSession } from "./live_session_store";
import type { Banner } from "./live_panel_actions";

/** A status shown inside the URL field, at its right end. */
export interface UrlStatus {
  text: string;
  colour: BadgeColour;
  /** A pulsing dot before the text (a live connection). */
  dot?: boolean;
  testId: string;
}

/** The URL bar of a protocol tab: its pill, the templated URL field (with a status inside
 *  it), and the tab's action buttons given as children. */
export function LiveUrlBar(props: {
  tab: RequestTabState;
  pill: string;
  pillColour: BadgeColour;
  pillTitle: string;
  fieldLabel: string;
  placeholder: string;
  chainButton?: boolean;
  testPrefix: string;
  /** Typing in the field; by default the URL and its query params stay in step. */
  onUrl?: (url: string) => void;
  onEnter: () => void;
  status?: UrlStatus | null;
  children: JSX.Element;
  class?: string;
}) {
  return (
    <div class={`flex shrink-0 items-center gap-2 px-4 ${props.class ?? "py-3"}`}>
      <Pill colour={props.pillColour} title={props.pillTitle} class="shrink-0">{props.pill}</Pill>
      <div class="relative flex min-w-0 flex-1 items-center">
        <TemplatedInput
          variant="url"
          chainButton={props.chainButton}
          ariaLabel={props.fieldLabel}
          testId={`${props.testPrefix}-url`}
          placeholder={props.placeholder}
          value={props.tab.url}
          onChange={props.onUrl ?? updateActiveTabUrl}
          onPaste={handleUrlBarPaste}
          onEnter={() => props.onEnter()}
        />
        <Show when={props.status}>
          {(status) => (
            <span role="status" aria-live="polite" class="pointer-events-none absolute right-10 top-1/2 -translate-y-1/2">
              <Pill colour={status().colour} testId={status().testId}>
                <Show when={status().dot}><span class="live-dot" /></Show>
                {status().text}
              </Pill>
            </span>
          )}
        </Show>
      </div>
      {props.children}
    </div>
  );
}

/** One face of a busy button. */
export interface ButtonFace {
  label: string;
  icon: JSX.Element;
  title?: string;
  onClick: () => void;
  testId: string;
  disabled?: boolean;
}

/** The action of a URL bar that, while its connection or call is busy, is the button that
 *  stops it. */
export function BusyButton(props: { busy: boolean; start: ButtonFace; stop: ButtonFace; class?: string }) {
  const face = () => (props.busy ? props.stop : props.start);
  return (
    <button
      class={`btn shrink-0 ${props.class ?? "w-30"}`}
      classList={{ "btn-primary": !props.busy }}
      title={face().title}
      disabled={face().disabled}
      onClick={() => face().onClick()}
      data-testid={face().testId}
    >
      {face().icon} {face().label}
    </button>
  );
}

/** Enter in an MQTT or Socket.IO tab's URL field: connect, unless a connection is open,
 *  opening or closing. */
export function enterLiveUrl(tabId: string): void {
  if (!isLiveBusy(tabId)) void connectOrSendActiveLive();
}

/** Connect / Disconnect of an MQTT or Socket.IO tab. */
export function LiveConnectButton(props: {
  tabId: string;
  connectTitle: string;
  disconnectTitle?: (connecting: boolean) => string;
  testPrefix: string;
}) {
  const status = () => liveSession(props.tabId)?.status();
  return (
    <BusyButton
      busy={isLiveBusy(props.tabId)}
      start={{
        label: "Connect",
        icon: <Plug size={14} />,
        title: props.connectTitle,
        onClick: () => void connectOrSendActiveLive(),
        testId: `${props.testPrefix}-connect`,
      }}
      stop={{
        label: status() === "connecting" ? "Cancel" : status() === "closing" ? "Closing…" : "Disconnect",
        icon: <Unplug size={14} />,
        title: props.disconnectTitle?.(status() === "connecting"),
        disabled: status() === "closing",
        onClick: () => void disconnectLive(props.tabId),
        testId: `${props.testPrefix}-disconnect`,
      }}
    />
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
  end?: JSX.Element;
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

export function PanelBanner(props: { banner: Banner | null; onDismiss: () => void; testId: string; class?: string }) {
  return (
    <Show when={props.banner}>
      {(b) => (
        <div
          class={`flex shrink-0 items-start gap-2 rounded-lg border px-3 py-2 text-sm ${props.class ?? "mx-4 mt-2"}`}
          classList={{
            "border-[var(--badge-rose-text)] text-error": b().tone === "error",
            "border-[var(--badge-yellow-text)] text-[var(--badge-yellow-text)]": b().tone === "notice",
            "border-subtle text-secondary": b().tone === "info",
          }}
          role={b().tone === "error" ? "alert" : "status"}
          data-testid={props.testId}
        >
          <span class="min-w-0 flex-1 whitespace-pre-wrap break-words">{b().text}</span>
          <button class="icon-btn !h-5 !w-5" title="Dismiss" aria-label="Dismiss" onClick={() => props.onDismiss()}>
            <X size={12} />
          </button>
        </div>
      )}
    </Show>
  );
}

/** A select over value/label pairs, with a visible or hidden label; `class` replaces its
 *  size. */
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
      class={`field text-sm ${props.class ?? "!h-7 !w-auto"}`}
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

/** A row of buttons of which one is chosen, read as a radio group. */
export function RadioSwitch<T extends string>(props: {
  label: string;
  choices: { value: T; label: string; hint?: string }[];
  value: T;
  onChange: (value: T) => void;
}) {
  return (
    <div role="radiogroup" aria-label={props.label} class="flex shrink-0 rounded-control border border-subtle p-0.5">
      <For each={props.choices}>
        {(choice) => (
          <button
            role="radio"
            aria-checked={props.value === choice.value}
            title={choice.hint}
            class="rounded-md px-2 py-0.5 text-sm"
            classList={{
              "bg-tertiary text-primary": props.value === choice.value,
              "text-secondary hover:text-primary": props.value !== choice.value,
            }}
            onClick={() => props.onChange(choice.value)}
          >
            {choice.label}
          </button>
        )}
      </For>
    </div>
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
