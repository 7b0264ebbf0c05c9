// The frame the protocol panels share: the URL bar with its status and a busy button
// (Connect / Disconnect, Invoke / Cancel), the banner, the labelled choice list, the
// radio switch, and the composer's send button and payload editor.

import { For, Show, type JSX } from "solid-js";
import { Plug, Send, Unplug, X } from "lucide-solid";
import type { RequestTabState } from "../workbench/tab_types";
import { CodeEditor } from "../editor/CodeEditor";
import { TemplatedInput } from "../editor/TemplatedInput";
import { SplitPanes } from "../shell/SplitPanes";
import { Pill } from "../ui/Pill";
import { handleUrlBarPaste } from "../workbench/paste_actions";
import { updateActiveTabUrl } from "../workbench/tab_actions";
import { connectOrSendActiveLive } from "../workbench/live_actions";
import type { BadgeColour } from "../workbench/pills";
import { activeTab } from "../workbench/tabs_store";
import { LiveMessageLog, type LiveMessageLogProps } from "./LiveMessageLog";
import { connectLive, disconnectLive, isLiveBusy, liveSession } from "./live_session_store";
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

/** A protocol tab's panel: its bars over two resizable panes, the editor and the log or
 *  response, named `<prefix>-panel`, `<prefix>-editor-pane` and `<prefix>-<right>-pane`. */
export function ProtocolPanel(props: {
  testPrefix: string;
  bar: JSX.Element;
  left: JSX.Element;
  right: JSX.Element;
  rightId: "log" | "response";
  initialLeft: number;
  minLeftPercent?: number;
}) {
  return (
    <div class="flex h-full min-h-0 flex-col" data-testid={`${props.testPrefix}-panel`}>
      {props.bar}
      <div class="min-h-0 flex-1 border-t border-subtle">
        <SplitPanes
          leftId={`${props.testPrefix}-editor-pane`}
          rightId={`${props.testPrefix}-${props.rightId}-pane`}
          initialLeft={props.initialLeft}
          minPercent={25}
          minLeftPercent={props.minLeftPercent}
          left={props.left}
          right={props.right}
        />
      </div>
    </div>
  );
}

/** The frame the MQTT and Socket.IO panels share: the URL bar with Connect / Disconnect
 *  over the editor pane and the live message log, which reconnects with the tab as it is. */
export function LivePanel(props: {
  tab: RequestTabState;
  kind: "mqtt" | "socketio";
  testPrefix: string;
  bar: { pill: string; pillColour: BadgeColour; pillTitle: string; fieldLabel: string; placeholder: string; chainButton?: boolean };
  connectTitle: string;
  disconnectTitle?: (connecting: boolean) => string;
  editor: JSX.Element;
  /** The log's labels and actions: constant for the panel. */
  log: Omit<LiveMessageLogProps, "session" | "reconnectLabel" | "onReconnect" | "highlight" | "extra">;
  highlight?: LiveMessageLogProps["highlight"];
  logExtra?: JSX.Element;
}) {
  const session = () => liveSession(props.tab.id);
  const status = () => session()?.status();
  const busy = () => isLiveBusy(props.tab.id);
  return (
    <ProtocolPanel
      testPrefix={props.testPrefix}
      bar={
        <LiveUrlBar {...props.bar} tab={props.tab} testPrefix={props.testPrefix} onEnter={() => {
          if (!busy()) void connectOrSendActiveLive();
        }}>
          <BusyButton
            busy={busy()}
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
              onClick: () => void disconnectLive(props.tab.id),
              testId: `${props.testPrefix}-disconnect`,
            }}
          />
        </LiveUrlBar>
      }
      left={props.editor}
      right={
        <LiveMessageLog
          {...props.log}
          session={session()}
          highlight={props.highlight}
          extra={props.logExtra}
          reconnectLabel="Reconnect"
          onReconnect={() => {
            const now = activeTab();
            if (now?.protocol === props.kind) void connectLive(props.kind, now);
          }}
        />
      }
      rightId="log"
      initialLeft={44}
    />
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
