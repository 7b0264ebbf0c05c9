import { For, Index } from "solid-js";
import { Trash2 } from "lucide-solid";
import type { KeyValueRow } from "../gen/commands";
import { TemplatedInput } from "../editor/TemplatedInput";
import { addKvRow, removeKvRow, setKvField, toggleKvRow, type KvList } from "../workbench/tab_actions";
import { makeId } from "../lib/ids";
import { EditorView } from "@codemirror/view";

const CELL = "h-7.5 w-full min-w-0 rounded-md border border-transparent bg-transparent px-2 font-mono text-code text-primary outline-none placeholder:text-muted hover:border-button focus:border-focus";

/** Rows edited cell by cell, then one empty entry row: typing there adds a row and moves
 *  the caret into the same cell of the new row. */
export function KeyValueTable(props: {
  list: KvList;
  rows: KeyValueRow[];
  suggestions?: string[];
  keyPlaceholder?: string;
  valuePlaceholder?: string;
  testId?: string;
}) {
  let table!: HTMLDivElement;
  const listId = makeId("kv-suggest");
  const focusNewRow = (field: "key" | "value" | "description") => {
    queueMicrotask(() => {
      const rows = table.querySelectorAll<HTMLElement>("[data-kv-row]");
      const last = rows[rows.length - 1];
      if (!last) return;
      if (field === "value") {
        const editor = last.querySelector<HTMLElement>("[data-cell='value'] .cm-editor");
        const view = editor ? EditorView.findFromDOM(editor) : null;
        if (view) {
          view.focus();
          view.dispatch({ selection: { anchor: view.state.doc.length } });
        }
        return;
      }
      const input = last.querySelector<HTMLInputElement>(`[data-cell='${field}']`);
      if (!input) return;
      input.focus();
      input.setSelectionRange(input.value.length, input.value.length);
    });
  };
  const add = (field: "key" | "value" | "description", text: string, clear: () => void) => {
    addKvRow(props.list, { [field]: text });
    clear();
    focusNewRow(field);
  };
  const label = (row: KeyValueRow) => row.key || "row";
  return (
    <div ref={table} class="w-full text-code" data-testid={props.testId}>
      <datalist id={listId}>
        <For each={props.suggestions ?? []}>{(s) => <option value={s} />}</For>
      </datalist>
      <div class="grid grid-cols-[28px_32%_1fr_26%_28px] items-center border-b border-subtle pb-1 text-xs font-semibold uppercase tracking-wide text-muted">
        <span />
        <span class="px-2">Key</span>
        <span class="px-2">Value</span>
        <span class="px-2">Description</span>
        <span />
      </div>
      <Index each={props.rows}>
        {(row, i) => (
          <div
            data-kv-row
            class="group grid grid-cols-[28px_32%_1fr_26%_28px] items-center border-b border-subtle py-0.5"
            classList={{ "opacity-50": row().enabled === false }}
          >
            <input
              type="checkbox"
              class="mx-auto h-3.5 w-3.5 accent-accent"
              checked={row().enabled !== false}
              aria-label={`Enable ${label(row())}`}
              onChange={() => toggleKvRow(props.list, i)}
            />
            <input
              data-cell="key"
              class={CELL}
              list={props.suggestions ? listId : undefined}
              placeholder={props.keyPlaceholder ?? "Key"}
              value={row().key}
              onInput={(e) => setKvField(props.list, i, "key", e.currentTarget.value)}
            />
            <div data-cell="value" class="min-w-0">
              <TemplatedInput
                variant="cell"
                ariaLabel={`Value of ${label(row())}`}
                placeholder={props.valuePlaceholder ?? "Value"}
                value={row().value}
                onChange={(v) => setKvField(props.list, i, "value", v)}
                chainButton
              />
            </div>
            <input
              data-cell="description"
              class={`${CELL} font-sans`}
              placeholder="Description"
              value={row().description}
              onInput={(e) => setKvField(props.list, i, "description", e.currentTarget.value)}
            />
            <button
              class="icon-btn invisible group-hover:visible"
              title="Delete row"
              aria-label="Delete row"
              onClick={() => removeKvRow(props.list, i)}
            >
              <Trash2 size={13} />
            </button>
          </div>
        )}
      </Index>
      <div class="grid grid-cols-[28px_32%_1fr_26%_28px] items-center py-0.5" data-testid="kv-entry-row">
        <span />
        <input
          class={CELL}
          list={props.suggestions ? listId : undefined}
          placeholder={props.keyPlaceholder ?? "Key"}
          onInput={(e) => add("key", e.currentTarget.value, () => (e.currentTarget.value = ""))}
        />
        <input
          class={CELL}
          placeholder={props.valuePlaceholder ?? "Value"}
          onInput={(e) => add("value", e.currentTarget.value, () => (e.currentTarget.value = ""))}
        />
        <input
          class={`${CELL} font-sans`}
          placeholder="Description"
          onInput={(e) => add("description", e.currentTarget.value, () => (e.currentTarget.value = ""))}
        />
        <span />
      </div>
    </div>
  );
}
