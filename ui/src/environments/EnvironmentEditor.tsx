// The "environment" main view: the shown environment's working copy with its header,
// colour, variables and the raw stored row. Ctrl+S saves while it is shown.

import { createMemo, For, onCleanup, onMount, Show } from "solid-js";
import { unwrap } from "solid-js/store";
import { Plus, Search, Trash2 } from "lucide-solid";
import { confirmAction } from "../bridge/plugins";
import { switchEnvironment } from "../workbench/engine_actions";
import { registerViewSaveHandler } from "../workbench/save_actions";
import { showToast } from "../workbench/toasts";
import { EmptyNote } from "../ui/EmptyNote";
import { Pill } from "../ui/Pill";
import { ColorPicker } from "./ColorPicker";
import { createEditorDraft, isRevealed, isUnreadable } from "./editor_draft";
import { deleteEnvironmentById, saveEnvironmentWithSecrets } from "./environment_actions";
import { environmentState, shownEnvironment } from "./environment_store";
import {
  deleteEnvironmentMessage,
  duplicateNames,
  duplicateWarning,
  keychainName,
  variableCountLine,
  variableMatches,
} from "./environment_texts";
import { RawRowCard } from "./RawRowCard";
import { VARIABLE_GRID, VariableRow } from "./VariableRow";

export function EnvironmentEditor() {
  return (
    <Show
      when={shownEnvironment()}
      fallback={<EmptyNote testId="environment-empty">No environment yet. Click + in the sidebar to create one.</EmptyNote>}
    >
      <EditorBody />
    </Show>
  );
}

function EditorBody() {
  const record = () => shownEnvironment();
  const api = createEditorDraft(record);
  const { draft } = api;
  const keychain = keychainName(navigator.userAgent);
  const duplicates = createMemo(() => duplicateNames(draft.variables));
  const shown = createMemo(() => draft.variables.filter((v) => variableMatches(v, draft.filter)));
  let table!: HTMLDivElement;

  const save = async () => {
    const env = record();
    if (!env || draft.saving) return;
    if (!draft.name.trim()) {
      showToast({ kind: "error", title: "Environment not saved", message: "Give the environment a name first." });
      return;
    }
    api.setSaving(true);
    const saved = await saveEnvironmentWithSecrets(env.id, draft.name, env.is_active, structuredClone(unwrap(draft.variables)), draft.color);
    api.setSaving(false);
    if (saved) api.markSaved();
  };
  const remove = async () => {
    const env = record();
    if (!env) return;
    const ok = await confirmAction("Delete environment", deleteEnvironmentMessage(env.name, env.variables), "Delete");
    if (ok) await deleteEnvironmentById(env.id);
  };
  const add = () => {
    const id = api.addVariable();
    queueMicrotask(() => table.querySelector<HTMLInputElement>(`[data-variable-id="${id}"] [data-cell="key"]`)?.focus());
  };
  const lockTitle = (key: string) => {
    const check = environmentState.secretInspections[`${record()?.id}:${key.trim()}`];
    return check?.stored_in_os_keychain && !draft.dirty ? `Stored in ${keychain}` : `Saved to ${keychain} when you save`;
  };

  onMount(() => onCleanup(registerViewSaveHandler(() => void save())));

  return (
    <div class="h-full overflow-auto" data-testid="environment-editor" data-env-id={record()?.id}>
      <div class="mx-auto flex max-w-6xl flex-col gap-5 px-8 py-6">
        <header class="flex flex-wrap items-start gap-4">
          <div class="min-w-0 flex-1">
            <div class="flex items-center gap-3">
              <input
                class="field !h-10 min-w-0 !text-lg font-semibold"
                style={{ width: `${Math.max(6, draft.name.length + 2)}ch` }}
                value={draft.name}
                aria-label="Environment name"
                title="Rename"
                placeholder="Environment name"
                onInput={(e) => api.setName(e.currentTarget.value)}
              />
              <Show when={draft.dirty}>
                <Pill colour="yellow" testId="unsaved-pill">Unsaved changes</Pill>
              </Show>
            </div>
            <p class="mt-1.5 text-md text-secondary" data-testid="variable-count">
              {variableCountLine(draft.variables, keychain)}
            </p>
          </div>
          <div class="flex items-center gap-2">
            <Show
              when={record()?.is_active}
              fallback={
                <button class="btn btn-sm" onClick={() => void switchEnvironment(record()!.id)}>
                  Set Active
                </button>
              }
            >
              <Pill colour="lime">Active Environment</Pill>
            </Show>
            <Show when={environmentState.environmentDetails.length > 1}>
              <button class="btn btn-sm btn-danger" aria-label="Delete environment" title="Delete environment" onClick={() => void remove()}>
                <Trash2 size={13} /> Delete
              </button>
            </Show>
            <button class="btn btn-primary" disabled={draft.saving} title="Save environment (Ctrl+S)" onClick={() => void save()}>
              {draft.saving ? "Saving…" : "Save Changes (Ctrl+S)"}
            </button>
          </div>
        </header>

        <ColorPicker color={draft.color} onChange={api.setColor} />

        <section class="rounded-card border border-subtle bg-base">
          <div class="flex items-center gap-2 border-b border-subtle px-4 py-3">
            <label class="relative flex min-w-0 max-w-sm flex-1 items-center">
              <Search size={14} class="pointer-events-none absolute left-2.5 text-muted" />
              <input
                class="field !h-8 w-full !pl-8 text-md"
                placeholder="Filter variables"
                aria-label="Filter variables"
                value={draft.filter}
                onInput={(e) => api.setFilter(e.currentTarget.value)}
              />
            </label>
            <button class="btn btn-sm ml-auto" onClick={add}>
              <Plus size={13} /> Add Variable
            </button>
          </div>
          <Show when={duplicateWarning(duplicates())}>
            {(text) => (
              <p class="border-b border-subtle px-4 py-2 text-md text-error" role="status" data-testid="duplicate-warning">
                {text()}
              </p>
            )}
          </Show>
          <div ref={table} class="px-3 pb-2">
            <div class={`${VARIABLE_GRID} border-b border-subtle py-2 text-xs font-semibold uppercase tracking-wide text-muted`}>
              <span />
              <span class="px-2">Variable</span>
              <span class="px-2">Value</span>
              <span class="px-1">Type</span>
              <span class="px-2">Description</span>
              <span />
            </div>
            <For each={shown()}>
              {(variable) => (
                <VariableRow
                  variable={variable}
                  duplicate={variable.enabled && duplicates().includes(variable.key.trim())}
                  revealed={isRevealed(draft, variable.id)}
                  unreadable={isUnreadable(draft, variable.id)}
                  lockTitle={lockTitle(variable.key)}
                  onChange={(field, value) => api.setVariable(variable.id, field, value)}
                  onToggleReveal={() => api.toggleReveal(variable.id)}
                  onReplace={() => {
                    api.replaceUnreadable(variable.id);
                    queueMicrotask(() =>
                      table.querySelector<HTMLInputElement>(`[data-variable-id="${variable.id}"] [data-cell="value"]`)?.focus(),
                    );
                  }}
                  onDelete={() => api.removeVariable(variable.id)}
                />
              )}
            </For>
            <Show when={shown().length === 0}>
              <p class="px-2 py-6 text-center text-md text-secondary" data-testid="variables-empty">
                {draft.variables.length === 0
                  ? "No variables yet. Add one and use it in requests as {{name}}."
                  : `No variable matches “${draft.filter}”.`}
              </p>
            </Show>
          </div>
        </section>

        <Show when={environmentState.rawEnvironmentSqliteJson[record()?.id ?? ""]}>
          {(raw) => <RawRowCard raw={raw()} stale={draft.dirty} />}
        </Show>
      </div>
    </div>
  );
}
