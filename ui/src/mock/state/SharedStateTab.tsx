// The Shared state tab: the keys every mock server's scripts, templates and rules share,
// with a filter, six-line previews and a side panel that adds or edits one key.

import { createSignal, For, onMount, Show } from "solid-js";
import { RefreshCw } from "lucide-solid";
import { FilterField } from "../../ui/FilterField";
import { confirmAction } from "../../bridge/plugins";
import { CodeEditor } from "../../editor/CodeEditor";
import { countPhrase } from "../../lib/count_phrase";
import { formatBytes } from "../../lib/format";
import { mockState } from "../mock_store";
import { clearSharedState, deleteStateKey, reloadSharedState, saveStateKey } from "./state_actions";
import { filterState, isJsonText, NEW_STATE_VALUE, valuePreview } from "./state_format";

interface Editing {
  key: string;
  value: string;
  /** An existing key keeps its name. */
  existing: boolean;
}

function StatePanel(props: { editing: Editing; onClose: () => void }) {
  const [key, setKey] = createSignal(props.editing.key);
  const [value, setValue] = createSignal(props.editing.value);
  const [saving, setSaving] = createSignal(false);
  const save = async () => {
    setSaving(true);
    try {
      if (await saveStateKey(key().trim(), value())) props.onClose();
    } finally {
      setSaving(false);
    }
  };
  return (
    <aside class="flex w-state-pane shrink-0 flex-col gap-3 overflow-auto border-l border-subtle p-4" data-testid="state-panel">
      <h2 class="break-all font-semibold">{props.editing.existing ? `Edit ${props.editing.key}` : "Add a key"}</h2>
      <label class="flex flex-col gap-1 text-sm">
        <span class="font-medium">Key</span>
        <input
          class="field font-mono"
          placeholder="lastCard"
          readOnly={props.editing.existing}
          value={key()}
          onInput={(e) => setKey(e.currentTarget.value)}
          data-testid="state-key"
        />
      </label>
      <div class="flex flex-col gap-1 text-sm">
        <span class="font-medium">Value (JSON; other text is saved as a string)</span>
        <CodeEditor value={value()} onChange={setValue} language="json" ariaLabel="State value" class="h-56 rounded-md border border-subtle" testId="state-value" />
        <Show when={!isJsonText(value())}>
          <p class="text-xs text-secondary" data-testid="state-not-json">
            Not valid JSON: it will be saved as text.
          </p>
        </Show>
      </div>
      <div class="flex gap-2">
        <button type="button" class="btn btn-primary" disabled={!key().trim() || saving()} onClick={() => void save()} data-testid="state-save">
          {saving() ? "Saving…" : "Save"}
        </button>
        <button type="button" class="btn" onClick={() => props.onClose()}>
          Cancel
        </button>
      </div>
    </aside>
  );
}

export function SharedStateTab() {
  const [filter, setFilter] = createSignal("");
  const [editing, setEditing] = createSignal<Editing | null>(null);
  onMount(() => void reloadSharedState());
  const rows = () => filterState(mockState.sharedState, filter());
  const clearAll = async () => {
    const keys = countPhrase(mockState.sharedState.length, "key");
    if (await confirmAction("Clear the shared state", `Delete all ${keys}? Every mock server shares this state.`, "Clear")) await clearSharedState();
  };
  return (
    <div class="flex h-full min-h-0" data-testid="shared-state-tab">
      <div class="flex min-w-0 flex-1 flex-col gap-3 overflow-auto p-4">
        <p class="text-sm text-secondary">
          Data <span class="font-semibold">every mock server shares</span>. Route scripts save it (
          <code class="font-mono">state.set("lastCard", req.json)</code>), responses show it (<code class="font-mono">{"{{state.lastCard.id}}"}</code>) and
          rules can test it (<span class="font-semibold">Shared state</span>). It is kept when Corvanite restarts.
        </p>
        <div class="flex items-center gap-2">
          <FilterField
            class="min-w-0 flex-1"
            placeholder="Filter keys and values"
            label="Filter shared state"
            value={filter()}
            onInput={setFilter}
            testId="state-filter"
          />
          <span class="shrink-0 text-xs text-secondary" data-testid="state-count">
            {countPhrase(mockState.sharedState.length, "key")}
          </span>
          <button type="button" class="icon-btn" title="Refresh" aria-label="Refresh" onClick={() => void reloadSharedState()}>
            <RefreshCw size={14} />
          </button>
          <button type="button" class="btn btn-sm" onClick={() => setEditing({ key: "", value: NEW_STATE_VALUE, existing: false })} data-testid="state-add">
            Add key
          </button>
          <button type="button" class="btn btn-sm btn-danger" disabled={!mockState.sharedState.length} onClick={() => void clearAll()} data-testid="state-clear">
            Clear all
          </button>
        </div>
        <Show
          when={rows().length}
          fallback={
            <p class="text-sm text-muted" data-testid="state-empty">
              {mockState.sharedState.length ? "No key matches the filter." : "Nothing stored yet."}{" "}
              Add <code class="font-mono">state.set("key", value)</code> to a route script (Routes → a route → Script), call the route, and the value shows up here.
            </p>
          }
        >
          <table class="w-full table-fixed border-collapse text-sm" data-testid="state-table">
            <thead>
              <tr class="text-left text-xs text-muted">
                <th class="w-[28%] py-1 pr-2 font-medium">Key</th>
                <th class="py-1 pr-2 font-medium">Value</th>
                <th class="w-20 py-1 pr-2 text-right font-medium">Size</th>
                <th class="w-40 py-1" />
              </tr>
            </thead>
            <tbody>
              <For each={rows()}>
                {(row) => (
                  <tr class="border-t border-subtle align-top" data-testid="state-row">
                    <td class="select-text break-all py-1.5 pr-2 font-mono text-xs" data-testid="state-row-key">
                      {row.key}
                    </td>
                    <td class="py-1.5 pr-2">
                      <pre class="max-h-[110px] select-text overflow-hidden whitespace-pre-wrap break-all font-mono text-xs leading-[15px]" data-testid="state-row-value">
                        {valuePreview(row.value)}
                      </pre>
                    </td>
                    <td class="py-1.5 pr-2 text-right text-xs text-secondary">{formatBytes(row.size)}</td>
                    <td class="py-1 text-right">
                      <button type="button" class="btn btn-sm" onClick={() => setEditing({ key: row.key, value: row.value, existing: true })}>
                        Edit
                      </button>{" "}
                      <button type="button" class="btn btn-sm btn-danger" onClick={() => void deleteStateKey(row.key)}>
                        Delete key
                      </button>
                    </td>
                  </tr>
                )}
              </For>
            </tbody>
          </table>
        </Show>
      </div>
      <Show when={editing()} keyed>
        {(target) => <StatePanel editing={target} onClose={() => setEditing(null)} />}
      </Show>
    </div>
  );
}
