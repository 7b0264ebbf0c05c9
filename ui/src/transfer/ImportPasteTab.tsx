// The Paste tab: a pasted command or URL, what the engine detected in it, and Import,
// which opens the request in a new tab.

import { createSignal, For, Match, onCleanup, onMount, Switch } from "solid-js";
import { CircleCheck, Download } from "lucide-solid";
import { commands } from "../gen/commands";
import { isDesktop } from "../bridge/host";
import { openImportedRequest } from "../workbench/paste_actions";
import { canImportPaste, PasteDetector, type Detection } from "./paste_detection";
import { closeImportDialog } from "./transfer_store";
import { Chips, WarningLine } from "./TransferParts";

const COMMAND_CHIPS = [
  "cURL (bash, cmd, PowerShell)",
  "grpcurl",
  "wscat",
  "websocat",
  "mosquitto_pub / _sub",
  "HTTPie / xh",
  "fetch(…)",
  "ws:// grpc:// mqtt:// URLs",
];

const PLACEHOLDER = `curl -X POST https://api.example.com/v1/users \\
  -H 'Authorization: Bearer $TOKEN' \\
  -H 'Content-Type: application/json' \\
  -d '{"name": "Ada", "role": "admin"}'`;

function StatusBox(props: { state: Detection }) {
  return (
    <div class="min-h-16 rounded-xl border border-subtle bg-panel p-3 text-md" role="status" aria-live="polite" data-testid="paste-status">
      <Switch>
        <Match when={props.state.kind === "empty"}>
          <span class="text-secondary">The detected request appears here.</span>
        </Match>
        <Match when={props.state.kind === "loading"}>
          <span class="text-secondary">Reading…</span>
        </Match>
        <Match when={props.state.kind === "browser"}>
          <span class="text-secondary">Importing a command needs the Corvanite desktop app; this page cannot reach the engine.</span>
        </Match>
        <Match when={props.state.kind === "unknown"}>
          <span class="text-secondary">
            Not recognised. Paste one of the commands listed above, or a ws://, grpc:// or mqtt:// URL. Collection files go in the Files tab.
          </span>
        </Match>
        <Match when={props.state.kind === "error" && props.state} keyed>
          {(s) => <span class="select-text break-words text-error">{(s as { message: string }).message}</span>}
        </Match>
        <Match when={props.state.kind === "ok" && props.state} keyed>
          {(s) => {
            const pasted = (s as Extract<Detection, { kind: "ok" }>).pasted;
            return (
              <div class="flex flex-col gap-1.5">
                <div class="flex items-center gap-2 font-medium text-primary">
                  <CircleCheck size={15} class="shrink-0 text-[var(--badge-lime-text)]" />
                  Detected {pasted.source_label}
                </div>
                <div class="select-text break-all font-mono text-code text-secondary">{pasted.summary}</div>
                <ul class="flex flex-col gap-1">
                  <For each={pasted.warnings}>{(w) => <WarningLine text={w} />}</For>
                </ul>
              </div>
            );
          }}
        </Match>
      </Switch>
    </div>
  );
}

export function ImportPasteTab(props: { initialText: string }) {
  const [text, setText] = createSignal(props.initialText);
  const [state, setState] = createSignal<Detection>({ kind: "empty" });
  const detector = new PasteDetector((t) => commands.importPastedRequest(t), isDesktop, setState);
  onCleanup(() => detector.dispose());
  let field: HTMLTextAreaElement | undefined;
  onMount(() => {
    detector.changed(text());
    // Switching to this tab moves the focus here; on opening the dialog places it.
    field?.focus();
  });

  const allowed = () => canImportPaste(text(), isDesktop(), state());
  const importNow = async () => {
    if (!allowed()) return;
    const current = state();
    const detected = current.kind === "ok" ? current : await detector.now(text());
    if (detected?.kind !== "ok") return;
    openImportedRequest(detected.pasted);
    closeImportDialog();
  };

  return (
    <>
      <div class="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto px-5 py-4">
        <p class="text-md text-secondary">
          Paste a command or a URL. It opens as a new, unsaved request tab. You can also paste it straight into any URL bar.
        </p>
        <textarea
          ref={field}
          data-autofocus
          class="field h-40 min-h-24 w-full resize-y py-2 font-mono text-code leading-relaxed"
          aria-label="Command or URL to import"
          spellcheck={false}
          placeholder={PLACEHOLDER}
          value={text()}
          onInput={(e) => {
            setText(e.currentTarget.value);
            detector.changed(e.currentTarget.value);
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
              e.preventDefault();
              e.stopPropagation();
              void importNow();
            }
          }}
          data-testid="paste-text"
        />
        <Chips items={COMMAND_CHIPS} label="Supported commands" />
        <StatusBox state={state()} />
      </div>
      <div class="flex items-center gap-2 border-t border-subtle px-5 py-3">
        <span class="flex-1 text-sm text-muted">
          <span class="kbd">Ctrl+Enter</span> to import
        </span>
        <button class="btn" onClick={closeImportDialog}>
          Cancel
        </button>
        <button class="btn btn-primary" disabled={!allowed()} onClick={() => void importNow()} data-testid="paste-import">
          <Download size={14} /> Import
        </button>
      </div>
    </>
  );
}
