// A local server's state in its section's sidebar (the capture proxy, the webhook
// receiver, each mock server): the status dot, and for one server the card with its
// title, a switch or a small Start / Stop button that starts and stops it, its settings
// (port, all interfaces) behind a gear, the lines it shows under the title and its last
// error.

import { createSignal, Show, type JSX } from "solid-js";
import * as SwitchControl from "@kobalte/core/switch";
import { Settings } from "lucide-solid";
import { errorToast } from "../workbench/toasts";
import { parsePort, PORT_PROBLEM } from "./port";

/** Green while running, red when stopped by an error, grey when stopped. */
export function StatusDot(props: { running: boolean; error: boolean; testId: string; title?: string }) {
  return (
    <span
      class="h-2.5 w-2.5 shrink-0 rounded-full"
      classList={{ "bg-running": props.running, "bg-error": !props.running && props.error, "bg-muted": !props.running && !props.error }}
      title={props.title}
      data-testid={props.testId}
      data-state={props.running ? "running" : props.error ? "error" : "stopped"}
    />
  );
}

export interface LocalServerSettings {
  port: number;
  listenAll: boolean;
}

/** What starts and stops the server: a switch with its accessible name, whose tooltip
 *  names what it starts ("receiver" gives "Start the receiver"), or a small button that
 *  reads "Start" or "Stop". */
export type LocalServerToggle = { kind: "switch"; label: string; noun: string } | { kind: "button" };

export function LocalServerCard(props: {
  /** The test ids: `<prefix>-status`, `-dot`, `-title`, `-switch`, `-switch-track` or
   *  `-toggle`, `-error`, `-settings-form`. */
  prefix: string;
  /** "Proxy", "Receiver": the settings button is "<name> settings". */
  name: string;
  /** The settings button's tooltip. */
  settingsTitle: string;
  toggle: LocalServerToggle;
  title: string;
  running: boolean;
  error: string | null | undefined;
  busy: boolean;
  onToggle: (on: boolean) => void;
  /** The stored settings the form opens with. */
  settings: () => LocalServerSettings;
  /** Who connects when the server listens on every interface. */
  listenAllHint: string;
  /** Further lines under the all-interfaces choice, given whether it is ticked. */
  listenAllNote?: (ticked: boolean) => JSX.Element;
  /** Applies the form; true closes it. */
  apply: (settings: LocalServerSettings) => Promise<boolean>;
  /** Lines under the title. */
  children?: JSX.Element;
}) {
  const [formOpen, setFormOpen] = createSignal(false);
  const [port, setPort] = createSignal("");
  const [listenAll, setListenAll] = createSignal(false);
  const settingsLabel = () => `${props.name} settings`;
  const openForm = () => {
    const stored = props.settings();
    setPort(String(stored.port));
    setListenAll(stored.listenAll);
    setFormOpen(true);
  };
  const apply = async () => {
    const chosen = parsePort(port());
    if (chosen === null) {
      errorToast(settingsLabel(), PORT_PROBLEM);
      return;
    }
    if (await props.apply({ port: chosen, listenAll: listenAll() })) setFormOpen(false);
  };
  return (
    <>
      <section class="flex flex-col gap-2 rounded-panel border border-subtle bg-base p-3" data-testid={`${props.prefix}-status`}>
        <div class="flex items-center gap-2">
          <StatusDot running={props.running} error={!!props.error} testId={`${props.prefix}-dot`} />
          <p class="min-w-0 flex-1 truncate font-semibold text-primary" data-testid={`${props.prefix}-title`}>
            {props.title}
          </p>
          <button
            class="icon-btn !h-7 !w-7"
            title={props.settingsTitle}
            aria-label={settingsLabel()}
            aria-expanded={formOpen()}
            onClick={() => (formOpen() ? setFormOpen(false) : openForm())}
          >
            <Settings size={14} />
          </button>
          <Show
            when={props.toggle.kind === "switch" ? props.toggle : null}
            fallback={
              <button
                class="btn btn-sm"
                classList={{ "btn-primary": !props.running }}
                disabled={props.busy}
                onClick={() => props.onToggle(!props.running)}
                data-testid={`${props.prefix}-toggle`}
              >
                {props.running ? "Stop" : "Start"}
              </button>
            }
          >
            {(toggle) => (
              <SwitchControl.Root
                class="switch flex cursor-pointer items-center"
                checked={props.running}
                disabled={props.busy}
                onChange={(on) => props.onToggle(on)}
                title={props.running ? `Stop the ${toggle().noun}` : `Start the ${toggle().noun}`}
              >
                <SwitchControl.Input aria-label={toggle().label} data-testid={`${props.prefix}-switch`} />
                <SwitchControl.Control class="switch-track switch-go" data-testid={`${props.prefix}-switch-track`}>
                  <SwitchControl.Thumb class="switch-thumb" />
                </SwitchControl.Control>
              </SwitchControl.Root>
            )}
          </Show>
        </div>
        {props.children}
        <Show when={props.error}>
          <p class="select-text break-words text-xs text-error" data-testid={`${props.prefix}-error`}>
            {props.error}
          </p>
        </Show>
      </section>
      <Show when={formOpen()}>
        <form
          class="flex flex-col gap-2 rounded-panel border border-subtle bg-base p-3"
          aria-label={`${settingsLabel()} form`}
          novalidate
          data-testid={`${props.prefix}-settings-form`}
          onSubmit={(e) => {
            e.preventDefault();
            void apply();
          }}
        >
          <label class="flex items-center gap-2">
            <span class="w-12 text-secondary">Port</span>
            <input
              class="field !h-7 w-28 font-mono"
              type="number"
              min="1"
              max="65535"
              aria-label="Port"
              value={port()}
              onInput={(e) => setPort(e.currentTarget.value)}
            />
          </label>
          <label class="flex items-start gap-2">
            <input type="checkbox" class="mt-0.5" checked={listenAll()} onChange={(e) => setListenAll(e.currentTarget.checked)} />
            <span>
              <span class="block">Listen on all interfaces (0.0.0.0)</span>
              <span class="block text-xs text-muted">{props.listenAllHint}</span>
              {props.listenAllNote?.(listenAll())}
            </span>
          </label>
          <div class="flex justify-end gap-2">
            <button type="button" class="btn btn-sm" onClick={() => setFormOpen(false)}>
              Cancel
            </button>
            <button type="submit" class="btn btn-sm btn-primary" disabled={props.busy}>
              Apply
            </button>
          </div>
        </form>
      </Show>
    </>
  );
}
