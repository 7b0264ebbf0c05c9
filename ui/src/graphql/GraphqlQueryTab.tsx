// The Query sub-tab: the schema explorer beside the query and variables editors, the
// operation picker, the selected operation's kind, the validation summary and the lists of
// diagnostics under each editor.

import { createSignal, For, Show, type JSX } from "solid-js";
import { Wand2 } from "lucide-solid";
import type { RequestTabState } from "../workbench/tab_types";
import { CodeEditor } from "../editor/CodeEditor";
import { Pill } from "../ui/Pill";
import { beautifyActiveBody } from "../workbench/send_actions";
import { setActiveGraphqlField, updateActiveTabField } from "../workbench/tab_actions";
import { graphqlCompletion } from "./graphql_completion";
import { insertIntoQuery, explorerShown, setExplorerShown, setQueryEditor } from "./graphql_panel_state";
import { fetchGraphqlSchema, graphqlSchemaKey, graphqlSchemaState, graphqlValidation } from "./graphql_store";
import { diagnosticLine, diagnosticsFor, KIND_COLOURS, marksFor, operationLabel, validationSummary } from "./graphql_texts";
import { SchemaExplorer } from "./SchemaExplorer";

const QUERY_PLACEHOLDER = ["query GetCountry($code: ID!) {", "  country(code: $code) { name capital emoji }", "}"].join("\n");
const VARIABLES_PLACEHOLDER = '{"code": "NP"}';

const toneClass = (severity: "error" | "warning") =>
  severity === "error" ? "text-error" : "text-[var(--badge-yellow-text)]";

export function GraphqlQueryTab(props: { tab: RequestTabState }) {
  const validation = () => graphqlValidation(props.tab.id)[0]();
  const schema = () => graphqlSchemaState(props.tab.id);
  return (
    <div class="flex h-full min-h-0">
      <Show when={explorerShown()}>
        <div class="h-full shrink-0 border-r border-subtle" style={{ width: "42%", "min-width": "220px", "max-width": "420px" }}>
          {/* Each tab browses with a navigation and a search of its own. */}
          <Show when={props.tab.id} keyed>
            <Show when={schema().info} fallback={<ExplorerBox tab={props.tab} />}>
              {(info) => <SchemaExplorer info={info()} error={schema().error} onClose={() => setExplorerShown(false)} onInsert={insertIntoQuery} />}
            </Show>
          </Show>
        </div>
      </Show>
      <div class="flex min-w-0 flex-1 flex-col px-3 py-2">
        <Toolbar tab={props.tab} />
        <VerticalSplit
          top={
            <div class="flex h-full min-h-0 flex-col gap-1">
              <Show when={props.tab.id} keyed>
                {(id) => (
                  <CodeEditor
                    class="min-h-0 flex-1"
                    value={props.tab.body}
                    onChange={(v) => updateActiveTabField("body", v)}
                    language="graphql"
                    ariaLabel="GraphQL query"
                    placeholder={QUERY_PLACEHOLDER}
                    testId="gql-query-editor"
                    diagnostics={marksFor(validation(), "query")}
                    extensions={[graphqlCompletion(() => graphqlSchemaKey(id))]}
                    onReady={setQueryEditor}
                  />
                )}
              </Show>
              <DiagnosticList tab={props.tab} target="query" maxHeight={96} />
            </div>
          }
          bottom={
            <div class="flex h-full min-h-0 flex-col gap-1 pt-1">
              <div class="flex shrink-0 items-center justify-between">
                <span class="text-sm font-medium text-secondary">Variables (JSON)</span>
                <button
                  class="flex items-center gap-1 text-sm text-accent hover:underline"
                  title="Beautify (Ctrl+B)"
                  onClick={() => void beautifyActiveBody("graphql_variables")}
                >
                  <Wand2 size={12} /> Beautify
                </button>
              </div>
              <Show when={props.tab.id} keyed>
                {(_id) => (
                  <CodeEditor
                    class="min-h-0 flex-1"
                    value={props.tab.graphql_variables}
                    onChange={(v) => updateActiveTabField("graphql_variables", v)}
                    language="json"
                    ariaLabel="GraphQL variables"
                    placeholder={VARIABLES_PLACEHOLDER}
                    testId="gql-variables-editor"
                    onBeautify={() => void beautifyActiveBody("graphql_variables")}
                    diagnostics={marksFor(validation(), "variables")}
                    toggles={{
                      disabled: props.tab.disabled_variable_paths,
                      onChange: (paths) => updateActiveTabField("disabled_variable_paths", paths),
                    }}
                  />
                )}
              </Show>
              <DiagnosticList tab={props.tab} target="variables" maxHeight={64} />
            </div>
          }
        />
      </div>
    </div>
  );
}

/** The explorer column while no schema is loaded: the last error, or how to load one. */
function ExplorerBox(props: { tab: RequestTabState }) {
  const state = () => graphqlSchemaState(props.tab.id);
  return (
    <div class="flex h-full flex-col gap-3 p-4" data-testid="gql-explorer-empty">
      <div class="text-sm font-semibold">Schema Explorer</div>
      <Show
        when={state().error}
        fallback={
          <p class="text-sm text-secondary">
            Click <b>Fetch Schema</b> to load the types (introspection) and get field autocomplete and validation.
          </p>
        }
      >
        <p class="whitespace-pre-wrap break-words text-sm text-error" data-testid="gql-schema-error">{state().error}</p>
      </Show>
      <button class="btn btn-sm self-start" disabled={state().loading} onClick={() => void fetchGraphqlSchema(props.tab)}>
        {state().loading ? "Loading…" : "Fetch Schema"}
      </button>
    </div>
  );
}

function Toolbar(props: { tab: RequestTabState }) {
  const validation = () => graphqlValidation(props.tab.id)[0]();
  const named = () => validation()?.operations.filter((o) => o.name) ?? [];
  const selected = () => {
    const v = validation();
    return v && v.selected != null ? v.operations[v.selected] : undefined;
  };
  return (
    <div class="flex min-h-8 shrink-0 items-center gap-2 pb-1.5 text-sm" data-testid="gql-toolbar">
      <Show when={(validation()?.operations.length ?? 0) > 1}>
        <label class="flex items-center gap-1.5">
          <span class="text-secondary">Operation</span>
          <select
            class="field !h-7 max-w-60 text-sm"
            value={props.tab.graphql.operation_name}
            onChange={(e) => setActiveGraphqlField("operation_name", e.currentTarget.value)}
            data-testid="gql-operation"
          >
            <Show when={!named().some((o) => o.name === props.tab.graphql.operation_name)}>
              <option value={props.tab.graphql.operation_name} />
            </Show>
            <For each={named()}>{(o) => <option value={o.name!}>{operationLabel(o)}</option>}</For>
          </select>
        </label>
      </Show>
      <Show when={selected()}>
        {(o) => (
          <Pill colour={KIND_COLOURS[o().kind]} testId="gql-kind">
            {o().kind}
          </Pill>
        )}
      </Show>
      <span class="flex-1" />
      <span class="flex items-center gap-2" data-testid="gql-summary">
        <For each={validationSummary(validation())}>
          {(part) => (
            <span
              title={part.title}
              classList={{
                "text-[var(--badge-lime-text)]": part.tone === "ok",
                "text-error": part.tone === "error",
                "text-[var(--badge-yellow-text)]": part.tone === "warning",
              }}
            >
              {part.text}
            </span>
          )}
        </For>
      </span>
      <Show when={!graphqlSchemaState(props.tab.id).info}>
        <span class="text-muted">no schema</span>
      </Show>
    </div>
  );
}

function DiagnosticList(props: { tab: RequestTabState; target: "query" | "variables"; maxHeight: number }) {
  const list = () => diagnosticsFor(graphqlValidation(props.tab.id)[0](), props.target);
  return (
    <Show when={list().length > 0}>
      <ul class="shrink-0 overflow-auto font-mono text-xs" style={{ "max-height": `${props.maxHeight}px` }} data-testid={`gql-${props.target}-diagnostics`}>
        <For each={list()}>
          {(d) => <li class={toneClass(d.severity)}>{props.target === "query" ? diagnosticLine(d) : d.message}</li>}
        </For>
      </ul>
    </Show>
  );
}

/** The query over the variables (66% and 34% at first), with a drag handle between. */
function VerticalSplit(props: { top: JSX.Element; bottom: JSX.Element }) {
  const [top, setTop] = createSignal(66);
  const [dragging, setDragging] = createSignal(false);
  let box!: HTMLDivElement;
  const move = (e: PointerEvent) => {
    if (!dragging()) return;
    const rect = box.getBoundingClientRect();
    const percent = ((e.clientY - rect.top) / rect.height) * 100;
    setTop(Math.min(88, Math.max(20, percent)));
  };
  return (
    <div ref={box} class="flex min-h-0 flex-1 flex-col" classList={{ "select-none": dragging() }}>
      <div id="gql-query" class="min-h-0" style={{ height: `${top()}%` }}>
        {props.top}
      </div>
      <div
        role="separator"
        aria-orientation="horizontal"
        class="group relative my-1 h-px shrink-0 cursor-row-resize bg-subtle"
        onPointerDown={(e) => {
          if (e.button !== 0) return;
          (e.currentTarget as HTMLElement).setPointerCapture(e.pointerId);
          setDragging(true);
        }}
        onPointerMove={move}
        onPointerUp={() => setDragging(false)}
        onPointerCancel={() => setDragging(false)}
      >
        <span class="absolute inset-x-0 -bottom-1 -top-1 group-hover:bg-accent/30" classList={{ "bg-accent/30": dragging() }} />
      </div>
      <div id="gql-vars" class="min-h-0 flex-1">
        {props.bottom}
      </div>
    </div>
  );
}
