import { For, Match, Show, Switch } from "solid-js";
import { Link, Wand2 } from "lucide-solid";
import type { BodyMode, RawBodyLanguage } from "../gen/commands";
import type { RequestTabState } from "../workbench/tab_types";
import { CodeEditor, type CodeEditorHandle } from "../editor/CodeEditor";
import { openDialog } from "../bridge/plugins";
import { beautifyActiveBody } from "../workbench/send_actions";
import { updateActiveTabField } from "../workbench/tab_actions";
import { KeyValueTable } from "./KeyValueTable";
import { FormDataTable } from "./FormDataTable";

const MODES: [BodyMode, string][] = [
  ["none", "none"],
  ["form_data", "form-data"],
  ["url_encoded", "x-www-form-urlencoded"],
  ["raw", "raw"],
  ["binary", "binary"],
  ["graphql", "GraphQL"],
];

const LANGUAGES: [RawBodyLanguage, string][] = [
  ["json", "JSON"],
  ["text", "Text"],
  ["xml", "XML"],
  ["html", "HTML"],
  ["javascript", "JavaScript"],
  ["yaml", "YAML"],
];

const JSON_PLACEHOLDER = '{\n  "key": "value"\n}';
const QUERY_PLACEHOLDER = "query GetCountry($code: ID!) {\n  country(code: $code) { name capital }\n}";
const VARIABLES_PLACEHOLDER = '{\n  "code": "NP"\n}';

export function BodyEditor(props: { tab: RequestTabState }) {
  const isJson = () => props.tab.raw_language === "json";
  let rawEditor: CodeEditorHandle | undefined;
  const pickFile = async () => {
    try {
      const path = await openDialog({ directory: false, multiple: false, title: "Select file" });
      if (typeof path === "string") updateActiveTabField("body", path);
    } catch {
      /* a failing dialog changes nothing */
    }
  };
  return (
    <div class="flex h-full min-h-0 flex-col gap-3">
      <div class="flex flex-wrap items-center gap-x-4 gap-y-2">
        <div class="flex flex-wrap items-center gap-x-4 gap-y-1" role="radiogroup" aria-label="Body mode">
          <For each={MODES}>
            {([mode, label]) => (
              <label class="flex cursor-pointer items-center gap-1.5 text-md text-secondary has-[:checked]:text-primary">
                <input
                  type="radio"
                  name={`body-mode-${props.tab.id}`}
                  class="accent-accent"
                  checked={props.tab.body_mode === mode}
                  onChange={() => updateActiveTabField("body_mode", mode)}
                />
                {label}
              </label>
            )}
          </For>
        </div>
        <Show when={props.tab.body_mode === "raw"}>
          <div class="ml-auto flex items-center gap-2">
            <select
              aria-label="Raw body language"
              class="field !h-7 !rounded-lg text-sm"
              value={props.tab.raw_language}
              onChange={(e) => updateActiveTabField("raw_language", e.currentTarget.value as RawBodyLanguage)}
            >
              <For each={LANGUAGES}>{([id, label]) => <option value={id}>{label}</option>}</For>
            </select>
            <Show when={isJson()}>
              <button class="btn btn-sm" title="Beautify JSON (Ctrl+B)" onClick={() => void beautifyActiveBody("body")}>
                <Wand2 size={13} />
                Beautify
              </button>
            </Show>
            <button
              class="btn btn-sm"
              title="Insert a value from another request's response at the cursor (or type {{$chain)"
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => rawEditor?.insertChain()}
            >
              <Link size={13} />
              Chain
            </button>
          </div>
        </Show>
      </div>
      <Switch>
        <Match when={props.tab.body_mode === "none"}>
          <div class="flex flex-1 items-center justify-center rounded-xl border border-dashed border-subtle py-10 text-md text-secondary">
            This request does not have a body
          </div>
        </Match>
        <Match when={props.tab.body_mode === "raw"}>
          <CodeEditor
            class="min-h-56 flex-1"
            value={props.tab.body}
            onChange={(v) => updateActiveTabField("body", v)}
            language={props.tab.raw_language}
            ariaLabel="Request Body Editor"
            onReady={(handle) => (rawEditor = handle)}
            placeholder={isJson() ? JSON_PLACEHOLDER : ""}
            onBeautify={isJson() ? () => void beautifyActiveBody("body") : undefined}
            toggles={{
              disabled: props.tab.disabled_json_paths,
              onChange: (paths) => updateActiveTabField("disabled_json_paths", paths),
            }}
          />
        </Match>
        <Match when={props.tab.body_mode === "graphql"}>
          <GraphqlBody tab={props.tab} />
        </Match>
        <Match when={props.tab.body_mode === "url_encoded"}>
          <KeyValueTable list="url_encoded" rows={props.tab.url_encoded} />
        </Match>
        <Match when={props.tab.body_mode === "form_data"}>
          <FormDataTable tab={props.tab} />
        </Match>
        <Match when={props.tab.body_mode === "binary"}>
          <p class="text-md text-secondary">
            The whole request body is the contents of this file. The Content-Type is guessed from the file extension unless you set one in Headers.
          </p>
          <div class="flex items-center gap-2">
            <input
              class="field min-w-0 flex-1 font-mono text-code"
              placeholder="C:\path\to\upload.png"
              value={props.tab.body}
              onInput={(e) => updateActiveTabField("body", e.currentTarget.value)}
            />
            <button class="btn" onClick={() => void pickFile()}>
              Select file
            </button>
          </div>
        </Match>
      </Switch>
    </div>
  );
}

/** The query over `body` (three parts of the height) and the variables over
 *  `graphql_variables` (two parts), each editor re-created per tab. */
function GraphqlBody(props: { tab: RequestTabState }) {
  return (
    <Show when={props.tab.id} keyed>
      <div class="flex min-h-72 flex-1 flex-col gap-2" data-testid="graphql-body">
        <div class="flex min-h-35 flex-[3] flex-col gap-1">
          <span class="text-sm font-medium text-secondary">Query</span>
          <CodeEditor
            class="min-h-0 flex-1"
            value={props.tab.body}
            onChange={(v) => updateActiveTabField("body", v)}
            language="graphql"
            ariaLabel="GraphQL Query"
            placeholder={QUERY_PLACEHOLDER}
          />
        </div>
        <div class="flex min-h-25 flex-[2] flex-col gap-1">
          <div class="flex items-center justify-between">
            <span class="text-sm font-medium text-secondary">Variables (JSON)</span>
            <button class="flex items-center gap-1 text-sm text-accent hover:underline" title="Beautify (Ctrl+B)" onClick={() => void beautifyActiveBody("graphql_variables")}>
              <Wand2 size={12} /> Beautify
            </button>
          </div>
          <CodeEditor
            class="min-h-0 flex-1"
            value={props.tab.graphql_variables}
            onChange={(v) => updateActiveTabField("graphql_variables", v)}
            language="json"
            ariaLabel="GraphQL Variables"
            placeholder={VARIABLES_PLACEHOLDER}
            onBeautify={() => void beautifyActiveBody("graphql_variables")}
            toggles={{
              disabled: props.tab.disabled_variable_paths,
              onChange: (paths) => updateActiveTabField("disabled_variable_paths", paths),
            }}
          />
        </div>
      </div>
    </Show>
  );
}
