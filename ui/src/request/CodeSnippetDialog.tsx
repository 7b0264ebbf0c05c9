// "Code snippet · cURL": the tab as the curl command the engine builds for it, where its
// network settings and auth came from, what it could not include, and a Copy button.

import { createResource, For, Match, Show, Switch } from "solid-js";
import { unwrap } from "solid-js/store";
import * as Dialog from "@kobalte/core/dialog";
import { TriangleAlert, Copy, Network, X } from "lucide-solid";
import { commands, type CodeSnippet } from "../gen/commands";
import type { RequestTabState } from "../workbench/tab_types";
import { isDesktop } from "../bridge/host";
import { copyTextWithFallback } from "../bridge/plugins";
import { codeSnippetState } from "../workbench/code_snippet_store";
import { closeCodeSnippet } from "../workbench/save_actions";
import { tabsState } from "../workbench/tabs_store";
import { showToast } from "../workbench/toasts";
import { asCoreError } from "../workbench/types";
import { engineTab } from "../workbench/tab_identity";

type SnippetOutcome = { ok: true; snippet: CodeSnippet } | { ok: false; message: string };

async function buildSnippet(tab: RequestTabState): Promise<SnippetOutcome> {
  if (!isDesktop()) return { ok: false, message: "Commands are built by the Corvanite engine, which this page cannot reach." };
  try {
    const reply = await commands.generateCodeSnippet(engineTab(tab));
    return reply.status === "ok" ? { ok: true, snippet: reply.data } : { ok: false, message: asCoreError(reply.error).message };
  } catch (e) {
    return { ok: false, message: e instanceof Error ? e.message : String(e) };
  }
}

export function CodeSnippetDialog() {
  const tab = () => tabsState.tabs.find((t) => t.id === codeSnippetState.codeSnippetTabId);
  return (
    <Dialog.Root open={!!tab()} onOpenChange={(open) => !open && closeCodeSnippet()}>
      <Dialog.Portal>
        <Dialog.Overlay class="fixed inset-0 z-40 bg-black/30" />
        <Show when={tab()} keyed>
          {(t) => <CodeSnippetContent tab={t} />}
        </Show>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function unticked(count: number): string {
  return `${count} unticked JSON ${count === 1 ? "key" : "keys"} left out`;
}

function CodeSnippetContent(props: { tab: RequestTabState }) {
  // The tab as it is when the dialog opens; later edits do not rebuild the command.
  const snapshot = structuredClone(unwrap(props.tab));
  const [outcome] = createResource(() => buildSnippet(snapshot));
  const snippet = () => {
    const o = outcome();
    return o?.ok ? o.snippet : undefined;
  };
  const copy = async () => {
    const text = snippet()?.curl;
    if (!text) return;
    try {
      await copyTextWithFallback(text);
    } catch {
      return; // neither clipboard took it: no message
    }
    showToast({ kind: "info", title: "Copied cURL command", message: snapshot.name });
  };
  return (
    <Dialog.Content
      class="fixed left-1/2 top-[8vh] z-50 flex w-3xl max-w-[calc(100vw-2rem)] -translate-x-1/2 flex-col gap-3 rounded-2xl border border-strong bg-elevated p-5 shadow-popover outline-none"
      data-testid="code-snippet-dialog"
    >
      <div class="flex items-center justify-between">
        <Dialog.Title class="text-lg font-semibold text-primary">Code snippet · cURL</Dialog.Title>
        <Dialog.CloseButton class="icon-btn" aria-label="Close">
          <X size={15} />
        </Dialog.CloseButton>
      </div>
      <Switch>
        <Match when={outcome.loading}>
          <p class="text-md text-secondary">Building command…</p>
        </Match>
        <Match when={outcome() && !outcome()!.ok && outcome()} keyed>
          {(o) => (
            <div class="flex items-start gap-2 rounded-xl border border-error/40 p-3 text-md text-primary" role="alert">
              <TriangleAlert size={15} class="mt-0.5 shrink-0 text-error" />
              <span class="break-words">{(o as { message: string }).message}</span>
            </div>
          )}
        </Match>
        <Match when={snippet()} keyed>
          {(s) => (
            <>
              <div class="flex flex-wrap items-center gap-x-1.5 gap-y-1 text-md text-secondary" data-testid="code-snippet-sources">
                <Network size={14} class="shrink-0" />
                <span>
                  Network settings from <b class="text-primary">{s.network_source}</b>
                </span>
                <span>
                  · Auth: <b class="text-primary">{s.auth_source}</b>
                </span>
                <Show when={snapshot.disabled_json_paths.length > 0}>
                  <span class="pill pill-orange">{unticked(snapshot.disabled_json_paths.length)}</span>
                </Show>
              </div>
              <Show when={s.auth_warning}>
                <div class="flex items-start gap-2 rounded-xl border border-subtle bg-[var(--badge-yellow-bg)] p-3 text-md text-primary">
                  <TriangleAlert size={15} class="mt-0.5 shrink-0 text-[var(--badge-yellow-text)]" />
                  <span>Auth not included: {s.auth_warning}</span>
                </div>
              </Show>
              <Show when={s.unresolved_variables.length > 0}>
                <div class="flex items-start gap-2 rounded-xl border border-subtle bg-[var(--badge-yellow-bg)] p-3 text-md text-primary" data-testid="code-snippet-unresolved">
                  <TriangleAlert size={15} class="mt-0.5 shrink-0 text-[var(--badge-yellow-text)]" />
                  <span>
                    Not defined in the active environment (sent as written):{" "}
                    <span class="font-mono">
                      <For each={s.unresolved_variables}>{(name, i) => <>{`${i() > 0 ? ", " : ""}{{${name}}}`}</>}</For>
                    </span>
                  </span>
                </div>
              </Show>
              <pre
                class="max-h-[55vh] select-text overflow-auto whitespace-pre-wrap break-all rounded-xl border border-subtle bg-base p-3 font-mono text-code text-primary"
                data-testid="code-snippet-command"
              >
                {s.curl}
              </pre>
            </>
          )}
        </Match>
      </Switch>
      <div class="flex justify-end gap-2">
        <button class="btn" onClick={() => closeCodeSnippet()}>
          Close
        </button>
        <button class="btn btn-primary" disabled={!snippet()} onClick={() => void copy()}>
          <Copy size={14} /> Copy
        </button>
      </div>
    </Dialog.Content>
  );
}
