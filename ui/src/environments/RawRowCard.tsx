import { For, Show } from "solid-js";
import { Copy } from "lucide-solid";
import { copyThroughPage } from "../bridge/plugins";
import { showToast } from "../workbench/toasts";
import { rawRowText } from "./environment_texts";

/** The environment's variables as stored: secrets appear only as keychain references. */
export function RawRowCard(props: { raw: string; stale: boolean }) {
  const text = () => rawRowText(props.raw);
  const lines = () => text().split("\n");
  const copy = () =>
    void copyThroughPage(text()).then(() => showToast({ kind: "success", title: "Copied", message: "Raw SQLite row copied." }));
  return (
    <section class="rounded-card border border-subtle bg-panel" data-testid="raw-row-card">
      <header class="flex items-center gap-3 border-b border-subtle px-4 py-2.5">
        <h3 class="text-md font-semibold text-primary">Raw SQLite row (secrets are references only)</h3>
        <Show when={props.stale}>
          <span class="text-sm text-muted">Shows the last saved version</span>
        </Show>
        <button class="btn btn-sm ml-auto" aria-label="Copy raw row" title="Copy raw row" onClick={copy}>
          <Copy size={12} /> Copy
        </button>
      </header>
      <pre class="max-h-80 overflow-auto py-2 font-mono text-sm leading-5" data-testid="raw-row-text">
        <For each={lines()}>
          {(line, i) => (
            <div class="flex">
              <span class="w-10 shrink-0 select-none pr-3 text-right text-muted">{i() + 1}</span>
              <span class="whitespace-pre pr-4 text-primary">{line}</span>
            </div>
          )}
        </For>
      </pre>
    </section>
  );
}
