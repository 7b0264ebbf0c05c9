// The panel of one executed request: its request, response, tests and data.

import { createSignal, For, Match, Show, Switch, type JSX } from "solid-js";
import { Circle, CircleCheck, CircleX, ExternalLink, X } from "lucide-solid";
import type { DataRunCellDetail, KeyValueRow } from "../../gen/commands";
import { CodeEditor } from "../../editor/CodeEditor";
import { openSavedRequestTab } from "../../collections/saved_tabs";
import { collectionState } from "../../collections/collection_store";
import { iterationTitle, outcomeLabel, type RunView } from "../runner_derive";
import { closeCell, plainRows, runnerState } from "../runner_store";
import { MethodTag } from "../MethodTag";
import { sizeText } from "./results_forms";
import { statusTone } from "./tree_rows";

type DetailTab = "response" | "request" | "tests" | "variables";

function HeaderTable(props: { rows: KeyValueRow[]; label: string }) {
  return (
    <Show when={props.rows.length > 0} fallback={<p class="text-sm text-muted">None</p>}>
      <table class="w-full table-fixed text-sm" aria-label={props.label}>
        <tbody>
          <For each={props.rows}>
            {(h) => (
              <tr class="border-b border-subtle align-top">
                <td class="w-2/5 break-words py-1 pr-2 font-mono text-secondary">{h.key}</td>
                <td class="break-all py-1 font-mono text-primary">{h.value}</td>
              </tr>
            )}
          </For>
        </tbody>
      </table>
    </Show>
  );
}

const Heading = (props: { children: JSX.Element }) => <h4 class="mb-1 mt-3 text-xs font-semibold uppercase tracking-wide text-muted first:mt-0">{props.children}</h4>;

function Loaded(props: { cell: DataRunCellDetail }) {
  const [tab, setTab] = createSignal<DetailTab>("response");
  const cell = () => props.cell;
  const testsTotal = () => cell().tests.length;
  const testsPassed = () => cell().tests.filter((t) => t.status === "passed").length;
  const tabs = (): { id: DetailTab; label: string }[] => [
    { id: "response", label: "Response" },
    { id: "request", label: "Request" },
    { id: "tests", label: `Tests (${testsTotal()})` },
    { id: "variables", label: `Variables (${cell().variables.length})` },
  ];
  return (
    <>
      <div class="flex min-w-0 items-center gap-2 rounded-lg border border-subtle bg-base px-2 py-1.5" title={cell().url}>
        <MethodTag method={cell().method} />
        <span class="truncate font-mono text-sm text-primary" data-testid="run-cell-url">{cell().url}</span>
      </div>
      <div class="flex flex-wrap items-center gap-2 text-sm">
        <Show when={cell().status_code > 0} fallback={<span class="runner-tone-rose rounded-full px-1.5 text-xs">No response</span>}>
          <span class={`rounded-full px-1.5 font-mono text-xs ${statusTone(cell().status_code)}`}>{`${cell().status_code} ${cell().status_text}`}</span>
        </Show>
        <span class="text-secondary">{`${Math.round(cell().duration_ms)} ms`}</span>
        <Show when={cell().status_code > 0}>
          <span class="text-secondary">{sizeText(cell().size_bytes)}</span>
        </Show>
        <Show when={testsTotal() > 0}>
          <span class={testsPassed() < testsTotal() ? "runner-fail" : "runner-pass"}>{`${testsPassed()}/${testsTotal()} tests passed`}</span>
        </Show>
      </div>
      <Show when={cell().error}>
        <p class="text-sm text-error">{cell().error}</p>
      </Show>
      <For each={cell().warnings}>{(w) => <p class="text-sm text-yellow-600">{`⚠ ${w}`}</p>}</For>
      <div role="tablist" class="flex gap-1 border-b border-subtle">
        <For each={tabs()}>
          {(t) => (
            <button
              role="tab"
              aria-selected={tab() === t.id}
              class="border-b-2 px-2 py-1 text-sm"
              classList={{ "border-accent text-primary": tab() === t.id, "border-transparent text-secondary": tab() !== t.id }}
              onClick={() => setTab(t.id)}
            >
              {t.label}
            </button>
          )}
        </For>
      </div>
      <div class="min-h-0 flex-1 overflow-auto pr-1" data-testid="run-cell-tab">
        <Switch>
          <Match when={tab() === "response"}>
            <Show when={cell().status_code > 0} fallback={<p class="text-sm text-secondary">No response was received.</p>}>
              <Heading>Body</Heading>
              <CodeEditor
                value={cell().body}
                language={cell().body_is_json ? "json" : "text"}
                readOnly
                ariaLabel="Response body"
                class="h-[300px] overflow-hidden rounded border border-subtle"
                testId="run-cell-body"
              />
              <Show when={cell().body_truncated}>
                <p class="mt-1 text-xs text-secondary">The body is cut here; the full response is not kept for every iteration.</p>
              </Show>
              <Heading>Headers</Heading>
              <HeaderTable rows={cell().response_headers} label="Response headers" />
            </Show>
          </Match>
          <Match when={tab() === "request"}>
            <Heading>Headers sent</Heading>
            <HeaderTable rows={cell().request_headers} label="Headers sent" />
            <Heading>Raw request (as sent, variables substituted)</Heading>
            <Show when={cell().raw_request} fallback={<p class="text-sm text-muted">Not captured.</p>}>
              <pre class="max-h-[320px] overflow-auto whitespace-pre-wrap break-all rounded border border-subtle bg-base p-2 font-mono text-xs" data-testid="run-cell-raw">
                {cell().raw_request}
              </pre>
            </Show>
            <Show when={cell().raw_request_truncated}>
              <p class="mt-1 text-xs text-secondary">Cut at 32 KB.</p>
            </Show>
          </Match>
          <Match when={tab() === "tests"}>
            <Show when={testsTotal() > 0} fallback={<p class="text-sm text-secondary">This request has no pm.test assertions; a 4xx / 5xx status fails it.</p>}>
              <For each={cell().tests}>
                {(t) => (
                  <div class="flex items-start gap-2 py-0.5 text-sm" data-testid="run-cell-test">
                    {t.status === "passed" ? (
                      <CircleCheck size={14} class="runner-pass mt-0.5 shrink-0" />
                    ) : t.status === "failed" ? (
                      <CircleX size={14} class="runner-fail mt-0.5 shrink-0" />
                    ) : (
                      <Circle size={14} class="mt-0.5 shrink-0 text-muted" />
                    )}
                    <span class="min-w-0">
                      <span class="text-primary">{t.name}</span>
                      <Show when={t.error}>
                        <span class="block break-words font-mono text-xs text-error">{t.error}</span>
                      </Show>
                    </span>
                  </div>
                )}
              </For>
            </Show>
            <Show when={cell().console.length > 0}>
              <Heading>Console</Heading>
              <For each={cell().console}>
                {(entry) => (
                  <div class="break-words font-mono text-xs" classList={{ "text-error": entry.level === "error", "text-secondary": entry.level !== "error" }}>
                    {`[${entry.phase === "pre_request" ? "pre" : "test"}] ${entry.message}`}
                  </div>
                )}
              </For>
            </Show>
          </Match>
          <Match when={tab() === "variables"}>
            <p class="mb-2 text-sm text-secondary">
              {cell().variables.length > 0 ? "This iteration's Data scope (highest priority)." : "No data file: this run has no data variables."}
            </p>
            <Show when={cell().variables.length > 0}>
              <table class="w-full table-fixed text-sm" aria-label="Data variables">
                <tbody>
                  <For each={cell().variables}>
                    {(v) => (
                      <tr class="border-b border-subtle align-top">
                        <td class="w-2/5 break-words py-1 pr-2 font-mono text-secondary">{`{{${v.name}}}`}</td>
                        <td class="break-all py-1 font-mono text-primary">{v.value}</td>
                      </tr>
                    )}
                  </For>
                </tbody>
              </table>
            </Show>
          </Match>
        </Switch>
      </div>
    </>
  );
}

export function CellDrilldown(props: { run: RunView }) {
  const selected = () => runnerState.selected;
  const cell = () => runnerState.cell;
  const row = () => plainRows(props.run).find((r) => r.index === selected()?.row);
  const step = () => {
    const s = selected();
    return s ? row()?.steps[s.step] : undefined;
  };
  const name = () => cell()?.request_name || props.run.columns[step()?.column ?? -1]?.name || "Request";
  const saved = () => {
    const requestId = cell()?.request_id ?? props.run.columns[step()?.column ?? -1]?.request_id;
    const collection = collectionState.collections.find((c) => c.id === props.run.collectionId);
    return requestId ? collection?.requests.find((r) => r.id === requestId) : undefined;
  };
  const openSaved = () => {
    const item = saved();
    if (!item) return;
    openSavedRequestTab(item);
  };
  return (
    <aside
      class="flex h-full w-[440px] max-w-[45%] shrink-0 flex-col gap-2 overflow-hidden border-l border-subtle bg-panel p-3"
      aria-label="Cell details"
      data-testid="run-cell-details"
    >
      <div class="flex items-start gap-2">
        <div class="min-w-0 flex-1">
          <h3 class="truncate text-md font-semibold text-primary">{name()}</h3>
          <p class="truncate text-sm text-secondary">{row() ? iterationTitle(row()!) : `Iteration ${(selected()?.row ?? 0) + 1}`}</p>
        </div>
        <Show when={saved()}>
          <button class="icon-btn" aria-label="Open the request in a tab" title="Open the request in a tab" onClick={openSaved}>
            <ExternalLink size={14} />
          </button>
        </Show>
        <Show when={cell()}>
          <span class={`runner-cell-${cell()!.outcome} rounded px-1.5 py-0.5 text-xs font-semibold`} data-testid="run-cell-outcome">{outcomeLabel(cell()!.outcome)}</span>
        </Show>
        <button class="icon-btn" aria-label="Close details" title="Close details" onClick={closeCell}>
          <X size={14} />
        </button>
      </div>
      <Switch fallback={<p class="text-sm text-secondary">Loading…</p>}>
        <Match when={runnerState.cellError}>
          <p class="text-sm text-error">{runnerState.cellError}</p>
        </Match>
        <Match when={cell()} keyed>
          {(c) => <Loaded cell={c} />}
        </Match>
      </Switch>
    </aside>
  );
}
