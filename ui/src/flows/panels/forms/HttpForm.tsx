// The HTTP Request node's form: a saved request linked by id, or a request defined in
// the node (method, URL, headers, body); the failure switches; opening it as a tab.

import { For, Index, Show } from "solid-js";
import { ExternalLink, Plus, Trash2 } from "lucide-solid";
import type { FlowHttpConfig, FlowNode, HttpMethod, KeyValueRow, RawBodyLanguage } from "../../../gen/commands";
import { collectionState } from "../../../collections/collection_store";
import { openSavedRequestTab } from "../../../collections/saved_tabs";
import { CodeEditor } from "../../../editor/CodeEditor";
import { Field } from "../../../ui/Field";
import { Pill } from "../../../ui/Pill";
import { methodColour } from "../../../workbench/pills";
import { setMainViewMode } from "../../../workbench/shell_actions";
import { openRequestTab } from "../../../workbench/tab_actions";
import { nodeDisplayLabel, newFlowId } from "../../flow_rules";
import { updateNode, updateNodeConfig } from "../../flow_store";
import { findSavedRequest, httpConfigFromRequest, methodTakesBody, newHeaderRow, requestTabFromNode, runnableRequestGroups } from "../panel_texts";
import { CheckRow, INPUT, MONO_INPUT, Note } from "./form_parts";

const METHODS: HttpMethod[] = ["GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"];
const LANGUAGES: { value: RawBodyLanguage; label: string }[] = [
  { value: "json", label: "JSON" },
  { value: "text", label: "Text" },
  { value: "xml", label: "XML" },
  { value: "html", label: "HTML" },
  { value: "yaml", label: "YAML" },
];

type HttpNode = FlowNode & { config: { kind: "http" } & FlowHttpConfig };

function HeaderRows(props: { nodeId: string; rows: KeyValueRow[] }) {
  const edit = (change: (rows: KeyValueRow[]) => void) =>
    updateNodeConfig(props.nodeId, (c) => {
      if (c.kind !== "http") return;
      c.headers ??= [];
      change(c.headers);
    });
  return (
    <div class="flex flex-col gap-1" data-testid="flow-headers">
      <Index each={props.rows}>
        {(row, i) => (
          <div class="flex items-center gap-1.5" classList={{ "opacity-50": row().enabled === false }} data-testid="flow-header-row">
            <input
              type="checkbox"
              class="h-3.5 w-3.5 shrink-0 accent-accent"
              aria-label={`Enable ${row().key || "row"}`}
              checked={row().enabled !== false}
              onChange={() => edit((rows) => void (rows[i]!.enabled = rows[i]!.enabled === false))}
            />
            <input class="field !h-7 w-[38%] min-w-0 font-mono text-sm" placeholder="Header" aria-label="Header name" value={row().key} onInput={(e) => edit((rows) => void (rows[i]!.key = e.currentTarget.value))} />
            <input
              class="field !h-7 min-w-0 flex-1 font-mono text-sm"
              placeholder="Value or {{node1.body.token}}"
              aria-label="Header value"
              value={row().value}
              onInput={(e) => edit((rows) => void (rows[i]!.value = e.currentTarget.value))}
            />
            <button class="icon-btn !h-7 !w-7 shrink-0" title="Delete row" aria-label="Delete row" onClick={() => edit((rows) => void rows.splice(i, 1))}>
              <Trash2 size={13} />
            </button>
          </div>
        )}
      </Index>
      <button class="flex items-center gap-1 self-start text-xs text-accent hover:underline" onClick={() => edit((rows) => void rows.push(newHeaderRow(newFlowId("h"))))}>
        <Plus size={12} />
        Add header
      </button>
    </div>
  );
}

export function HttpForm(props: { node: HttpNode }) {
  const config = () => props.node.config;
  const linked = () => (config().request_id ? findSavedRequest(collectionState.collections, config().request_id!) : null);
  const edit = (change: (c: { kind: "http" } & FlowHttpConfig) => void) =>
    updateNodeConfig(props.node.id, (c) => {
      if (c.kind === "http") change(c);
    });
  const link = (requestId: string) => {
    const found = requestId ? findSavedRequest(collectionState.collections, requestId) : null;
    updateNode(props.node.id, (node) => {
      if (node.config.kind !== "http") return;
      node.config.request_id = requestId || null;
      if (found && !node.label.trim()) node.label = found.request.name;
    });
  };
  const copyIntoNode = () => {
    const found = linked();
    if (!found) return;
    updateNode(props.node.id, (node) => {
      if (node.config.kind !== "http") return;
      node.config = httpConfigFromRequest(found.request, node.config);
    });
  };
  const openAsTab = () => {
    const found = linked();
    if (found) openSavedRequestTab(found.request);
    else openRequestTab(requestTabFromNode(nodeDisplayLabel(props.node), config(), () => newFlowId("h")));
    setMainViewMode("request");
  };
  return (
    <div class="flex flex-col gap-3">
      <Field label="Request">
        <select class={INPUT} aria-label="Request" value={config().request_id ?? ""} onChange={(e) => link(e.currentTarget.value)}>
          <option value="">Defined in this node</option>
          <For each={runnableRequestGroups(collectionState.collections)}>
            {(group) => (
              <optgroup label={group.collection}>
                <For each={group.requests}>{(r) => <option value={r.id}>{`${r.method} ${r.name}`}</option>}</For>
              </optgroup>
            )}
          </For>
        </select>
      </Field>
      <Show
        when={config().request_id}
        fallback={
          <>
            <div class="flex gap-2">
              <select
                class="field !h-8 w-[92px] shrink-0 text-sm"
                aria-label="Method"
                value={config().method ?? "GET"}
                onChange={(e) => edit((c) => void (c.method = e.currentTarget.value as HttpMethod))}
              >
                <For each={METHODS}>{(m) => <option value={m}>{m}</option>}</For>
              </select>
              <input class={MONO_INPUT} aria-label="URL" placeholder="https://api.example.com/login" value={config().url ?? ""} onInput={(e) => edit((c) => void (c.url = e.currentTarget.value))} />
            </div>
            <Field label="Headers">
              <HeaderRows nodeId={props.node.id} rows={config().headers ?? []} />
            </Field>
            <Show when={methodTakesBody(config().method ?? "GET")}>
              <Field label="Body">
                <select
                  class={INPUT}
                  aria-label="Body language"
                  value={config().body_language ?? "json"}
                  onChange={(e) => edit((c) => void (c.body_language = e.currentTarget.value as RawBodyLanguage))}
                >
                  <For each={LANGUAGES}>{(l) => <option value={l.value}>{l.label}</option>}</For>
                </select>
                <Show when={props.node.id} keyed>
                  {(_id) => (
                    <CodeEditor
                      value={config().body ?? ""}
                      language={config().body_language ?? "json"}
                      onChange={(v) => edit((c) => void (c.body = v))}
                      ariaLabel="Request body"
                      placeholder={'{"token": "{{node1.body.token}}"}'}
                      templates
                      class="h-[160px]"
                      testId="flow-request-body"
                      toggles={{ disabled: config().disabled_body_paths ?? [], onChange: (paths) => edit((c) => void (c.disabled_body_paths = paths)) }}
                    />
                  )}
                </Show>
              </Field>
            </Show>
          </>
        }
      >
        <div class="flex flex-col gap-1.5 rounded-control border border-subtle bg-tertiary p-2.5 text-xs" data-testid="flow-linked-request">
          <Show when={linked()} fallback={<p class="text-secondary">The linked request is not in any open collection anymore.</p>}>
            {(found) => (
              <>
                <p class="flex min-w-0 items-center gap-1.5 text-sm">
                  <Pill colour={methodColour(found().request.method)}>{found().request.method}</Pill>
                  <span class="truncate font-medium">{found().request.name}</span>
                </p>
                <p class="truncate font-mono text-secondary" title={found().request.url}>
                  {found().request.url}
                </p>
                <p class="text-secondary">{`From “${found().collection}”: its auth, scripts (pm.test) and collection variables apply. Templates like {{node1.body.token}} in the saved request are filled in by the flow.`}</p>
                <button class="btn btn-sm self-start" onClick={copyIntoNode}>
                  Copy into node
                </button>
              </>
            )}
          </Show>
        </div>
      </Show>
      <CheckRow label="Treat 4xx / 5xx as a failure (goes to the Error port)" checked={config().fail_on_error_status ?? false} onChange={(on) => edit((c) => void (c.fail_on_error_status = on))} />
      <CheckRow label="Treat failed pm.test assertions as a failure" checked={config().fail_on_test_failure ?? false} onChange={(on) => edit((c) => void (c.fail_on_test_failure = on))} />
      <Note>Network errors always go to the Error port; when nothing is wired there, the flow stops.</Note>
      <button class="btn btn-sm self-start" onClick={openAsTab}>
        <ExternalLink size={13} />
        Open in a request tab
      </button>
    </div>
  );
}
