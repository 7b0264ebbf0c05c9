// The editor of one mock route on a working copy: method, path, name and Enabled, the
// Responses, Rules and Script tabs, and Save (also Ctrl+S), Duplicate, Delete and Close.
// The stored route changes only on Save, except Enabled, which applies at once.

import { createEffect, createMemo, createSignal, For, Match, onCleanup, Show, Switch } from "solid-js";
import { createStore, reconcile } from "solid-js/store";
import { Copy, Trash2, X } from "lucide-solid";
import { confirmAction } from "../../bridge/plugins";
import type { MockRoute, MockServerStatus } from "../../gen/commands";
import { Pill } from "../../ui/Pill";
import { registerViewSaveHandler } from "../../workbench/save_actions";
import { showToast } from "../../workbench/toasts";
import { deepCopy, sameContent } from "./route_canonical";
import { defaultIndex, duplicateRoute, newResponse, savedMessage, withDuplicatedResponse, withoutResponse } from "./route_model";
import { deleteRoute, dropEditor, openRoute, saveRoute, setRouteEnabled, setRouteUnsaved } from "./route_store";
import { ResponsesPane } from "./ResponsesPane";
import { RulesPane } from "./RulesPane";
import { ScriptPane } from "./ScriptPane";

const METHODS = ["GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS", "ANY"];
type EditorTab = "responses" | "rules" | "script";

export function RouteEditor(props: { server: MockServerStatus; stored: () => MockRoute; isNew: boolean }) {
  const serverId = () => props.server.config.id;
  const [draft, setDraft] = createStore<MockRoute>(deepCopy(props.stored()));
  const [picked, setPicked] = createSignal(defaultIndex(draft));
  const [tab, setTab] = createSignal<EditorTab>("responses");
  const [saving, setSaving] = createSignal(false);
  const selected = () => Math.max(0, Math.min(picked(), draft.responses.length - 1));
  const changed = createMemo(() => props.isNew || !sameContent(draft, props.stored()));
  createEffect(() => setRouteUnsaved(changed()));
  onCleanup(() => setRouteUnsaved(false));
  const take = (route: MockRoute) => setDraft(reconcile(deepCopy(route)));

  const save = async () => {
    if (saving() || !changed()) return;
    setSaving(true);
    try {
      const saved = await saveRoute(serverId(), draft);
      if (!saved) return;
      take(saved);
      showToast({ kind: "success", title: "Route saved", message: savedMessage(saved) });
    } finally {
      setSaving(false);
    }
  };
  onCleanup(registerViewSaveHandler(() => void save()));

  const discard = () => take(props.stored());
  const duplicate = async () => {
    await saveRoute(serverId(), duplicateRoute(deepCopy(draft)));
  };
  const remove = async () => {
    if (props.isNew) {
      dropEditor();
      return;
    }
    if (!(await confirmAction("Delete route", `Delete ${draft.method} ${draft.path}?`, "Delete"))) return;
    await deleteRoute(serverId(), draft.id);
  };
  const setEnabled = (enabled: boolean) => {
    setDraft("enabled", enabled);
    if (!props.isNew) void setRouteEnabled(serverId(), draft.id, enabled);
  };
  const addResponse = (status: number) => {
    setDraft("responses", (list) => [...list, newResponse(status)]);
    setPicked(draft.responses.length - 1);
    setTab("responses");
  };
  const deleteResponse = (index: number) => {
    if (draft.responses.length <= 1) return;
    take(withoutResponse(deepCopy(draft), index));
    setPicked(Math.max(0, index - 1));
  };
  const duplicateResponse = (index: number) => {
    take(withDuplicatedResponse(deepCopy(draft), index));
    setPicked(index + 1);
  };
  const openResponse = (id: string) => {
    const at = draft.responses.findIndex((r) => r.id === id);
    if (at >= 0) setPicked(at);
    setTab("responses");
  };
  const saveTitle = () => {
    if (!changed()) return "No changes to save";
    return props.isNew ? "Add this route to the mock server (Ctrl+S)" : "Save changes (Ctrl+S)";
  };
  const tabs = (): { id: EditorTab; label: string; title?: string }[] => [
    { id: "responses", label: `Responses (${draft.responses.length.toLocaleString()})` },
    { id: "rules", label: `Rules (${draft.rules.length.toLocaleString()})`, title: "Pick a response from the request: JSON fields, path variables, query, headers, shared state" },
    { id: "script", label: draft.script.trim() ? "Script ●" : "Script", title: "JavaScript that picks or builds the response" },
  ];

  return (
    <div class="flex min-h-0 min-w-0 flex-1 flex-col" data-testid="mock-route-editor">
      <div class="flex flex-col gap-2 border-b border-subtle p-3">
        {/* The buttons go to a line of their own before the path field gets narrower than a
            typical path: on a small window beside the route list it would show a few letters. */}
        <div class="flex flex-wrap items-center gap-2">
          <div class="flex min-w-64 flex-1 items-center rounded-control border border-button">
            <select class="h-8 rounded-l-control bg-transparent px-2 font-mono text-sm font-semibold" aria-label="Method" value={draft.method} onChange={(e) => setDraft("method", e.currentTarget.value)} data-testid="mock-route-method">
              <For each={METHODS}>{(method) => <option value={method}>{method}</option>}</For>
            </select>
            <span class="hidden shrink-0 pl-1 font-mono text-xs text-muted xl:inline">{props.server.base_url}</span>
            <input
              class="h-8 min-w-0 flex-1 bg-transparent px-1 font-mono text-sm outline-none"
              placeholder="/users/:id"
              aria-label="Path"
              spellcheck={false}
              value={draft.path}
              onInput={(e) => setDraft("path", e.currentTarget.value)}
              data-testid="mock-route-path-input"
            />
          </div>
          <Show when={!props.isNew && changed()}>
            <Pill colour="yellow" testId="mock-route-unsaved">
              Unsaved
            </Pill>
          </Show>
          <button type="button" class="btn btn-primary" disabled={saving() || !changed()} title={saveTitle()} onClick={() => void save()} data-testid="mock-route-save">
            {saving() ? "Saving…" : props.isNew ? "Add route" : "Save"}
          </button>
          <Show when={!props.isNew}>
            <button type="button" class="icon-btn" title="Duplicate route" aria-label="Duplicate route" onClick={() => void duplicate()} data-testid="mock-route-duplicate">
              <Copy size={14} />
            </button>
          </Show>
          <button type="button" class="icon-btn" title={props.isNew ? "Discard" : "Delete route"} aria-label={props.isNew ? "Discard" : "Delete route"} onClick={() => void remove()} data-testid="mock-route-delete">
            <Trash2 size={14} />
          </button>
          <button type="button" class="icon-btn" title="Close" aria-label="Close" onClick={() => void openRoute(null)} data-testid="mock-route-close">
            <X size={14} />
          </button>
        </div>
        <div class="flex flex-wrap items-center gap-3 text-sm">
          <input
            class="field !h-7 !w-64"
            placeholder="Route name (optional)"
            aria-label="Route name"
            value={draft.name}
            onInput={(e) => setDraft("name", e.currentTarget.value)}
            data-testid="mock-route-name"
          />
          <label class="flex items-center gap-1">
            <input type="checkbox" checked={draft.enabled} onChange={(e) => setEnabled(e.currentTarget.checked)} data-testid="mock-route-enabled" />
            Enabled
          </label>
          <span class="text-xs text-muted">
            <code class="font-mono">:id</code> / <code class="font-mono">{"{id}"}</code> match any value · <code class="font-mono">*</code> one segment ·{" "}
            <code class="font-mono">/**</code> the rest
            <Show when={draft.origin === "openapi"}> · from OpenAPI {draft.origin_label}</Show>
            <Show when={draft.origin === "collection"}> · from collection {draft.origin_label}</Show>
          </span>
        </div>
        <div class="flex items-center gap-1" role="tablist" aria-label="Route">
          <For each={tabs()}>
            {(item) => (
              <button
                type="button"
                role="tab"
                class="sub-tab"
                title={item.title}
                aria-selected={tab() === item.id}
                data-active={tab() === item.id ? "" : undefined}
                onClick={() => setTab(item.id)}
                data-testid={`mock-route-tab-${item.id}`}
              >
                {item.label}
              </button>
            )}
          </For>
          <span class="flex-1" />
          <span class="hidden text-xs text-muted 2xl:inline" title="How this route picks the response it sends">
            x-mock-response header → script → rules → default ★
          </span>
        </div>
      </div>
      <Show when={tab() !== "responses" && !props.isNew && changed()}>
        <div class="flex items-center gap-3 bg-tertiary px-3 py-1.5 text-xs" data-testid="mock-route-unsaved-bar">
          <span class="min-w-0 flex-1">Unsaved changes: press Save (Ctrl+S) to apply them to the running server.</span>
          <button type="button" class="btn btn-sm" onClick={discard}>
            Discard
          </button>
        </div>
      </Show>
      <div class="flex min-h-0 flex-1 flex-col overflow-auto">
        <Switch>
          <Match when={tab() === "responses"}>
            <ResponsesPane
              server={props.server}
              draft={draft}
              setDraft={setDraft}
              selected={selected()}
              select={setPicked}
              addResponse={addResponse}
              deleteResponse={deleteResponse}
              duplicateResponse={duplicateResponse}
              saved={!props.isNew}
              changed={changed()}
              discard={discard}
              showRules={() => setTab("rules")}
            />
          </Match>
          <Match when={tab() === "rules"}>
            <RulesPane draft={draft} setDraft={setDraft} openResponse={openResponse} />
          </Match>
          <Match when={tab() === "script"}>
            <ScriptPane script={draft.script} setScript={(text) => setDraft("script", text)} />
          </Match>
        </Switch>
      </div>
    </div>
  );
}
