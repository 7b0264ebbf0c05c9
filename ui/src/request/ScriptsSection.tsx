import { createSignal, For, Show } from "solid-js";
import { Code, FlaskConical, Info } from "lucide-solid";
import type { RequestTabState } from "../workbench/tab_types";
import { CodeEditor, type CodeEditorHandle } from "../editor/CodeEditor";
import { scriptCompletions } from "../editor/script_completions";
import { updateActiveTabField } from "../workbench/tab_actions";
import { PRE_REQUEST_SNIPPETS, SCRIPT_PLACEHOLDERS, TEST_SNIPPETS, type ScriptKind } from "./script_snippets";

// The selected script belongs to the section, not to a tab: it stays when the active tab changes.
const [selectedScript, setSelectedScript] = createSignal<ScriptKind>("pre");

const SCRIPTS = {
  pre: {
    label: "Pre-request",
    field: "pre_request_script",
    ariaLabel: "Pre-request script",
    snippets: PRE_REQUEST_SNIPPETS,
    footer: "Runs before Send; variables it sets are used by {{...}} in this request. ",
  },
  test: {
    label: "Post-response (Tests)",
    field: "test_script",
    ariaLabel: "Post-response test script",
    snippets: TEST_SNIPPETS,
    footer: "Runs after the response; results appear in the Tests and Console tabs. ",
  },
} as const;

/** A script holds something to run when it has text other than white space. */
export const hasScript = (text: string) => text.trim() !== "";

export function ScriptsSection(props: { tab: RequestTabState }) {
  let editor: CodeEditorHandle | undefined;
  const script = () => SCRIPTS[selectedScript()];
  const text = (kind: ScriptKind) => props.tab[SCRIPTS[kind].field];
  const completions = [scriptCompletions()];
  return (
    <div class="flex h-full min-h-80 flex-col gap-2" data-testid="scripts-section">
      <div class="flex shrink-0 items-center gap-0.5 border-b border-subtle" role="tablist" aria-label="Scripts">
        <For each={["pre", "test"] as ScriptKind[]}>
          {(kind) => (
            <button
              role="tab"
              class="sub-tab"
              data-active={selectedScript() === kind ? "" : undefined}
              aria-selected={selectedScript() === kind}
              data-testid={`script-tab-${kind}`}
              onClick={() => setSelectedScript(kind)}
            >
              {kind === "pre" ? <Code size={13} /> : <FlaskConical size={13} />}
              {SCRIPTS[kind].label}
              <Show when={hasScript(text(kind))}>
                <span class="h-1.5 w-1.5 rounded-full bg-accent" data-testid={`script-dot-${kind}`} />
              </Show>
            </button>
          )}
        </For>
      </div>
      <div class="flex min-h-0 flex-1 gap-3">
        {/* One editor per pair of tab and script, so that each keeps its own undo history. */}
        <Show when={`${props.tab.id}\n${selectedScript()}`} keyed>
          {(_key) => {
            const kind = selectedScript();
            return (
              <CodeEditor
                class="min-h-60 min-w-0 flex-1"
                language="javascript"
                ariaLabel={SCRIPTS[kind].ariaLabel}
                placeholder={SCRIPT_PLACEHOLDERS[kind]}
                value={text(kind)}
                onChange={(v) => updateActiveTabField(SCRIPTS[kind].field, v)}
                extensions={completions}
                onReady={(handle) => (editor = handle)}
                testId="script-editor"
              />
            );
          }}
        </Show>
        <div class="flex w-48 shrink-0 flex-col gap-1 overflow-y-auto" data-testid="script-snippets">
          <div class="pb-1 text-sm font-semibold text-secondary">Snippets</div>
          <For each={script().snippets}>
            {(snippet) => (
              <button
                class="rounded-md px-1 py-0.5 text-left text-sm text-accent hover:bg-hover hover:underline"
                title={snippet.text}
                data-testid="script-snippet"
                onClick={() => editor?.insertSnippet(snippet.text)}
              >
                {snippet.label}
              </button>
            )}
          </For>
        </div>
      </div>
      <p class="flex shrink-0 items-start gap-1.5 text-sm text-secondary" data-testid="scripts-footer">
        <Info size={13} class="mt-0.5 shrink-0" />
        <span>
          {script().footer}
          Scripts are sandboxed JavaScript run by the engine (limits: 5 s, 64 MB), with <code class="font-mono">pm</code>,{" "}
          <code class="font-mono">expect</code>, <code class="font-mono">crypto</code>, <code class="font-mono">CryptoJS</code>,{" "}
          <code class="font-mono">_</code> (lodash subset) and <code class="font-mono">await pm.sendRequest()</code>.
        </span>
      </p>
    </div>
  );
}
