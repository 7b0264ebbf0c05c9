import { Index, Show } from "solid-js";
import { Plus, Trash2 } from "lucide-solid";
import type { RequestTabState } from "../workbench/tab_types";
import { openDialog } from "../bridge/plugins";
import { TemplatedInput } from "../editor/TemplatedInput";
import { addFormField, removeFormField, setFormField } from "../workbench/tab_actions";

const CELL = "h-7.5 w-full min-w-0 rounded-md border border-transparent bg-transparent px-2 font-mono text-code outline-none placeholder:text-muted hover:border-button focus:border-focus";

export function FormDataTable(props: { tab: RequestTabState }) {
  const pick = async (index: number) => {
    try {
      const path = await openDialog({ directory: false, multiple: false, title: "Select file" });
      if (typeof path === "string") setFormField(index, "value", path);
    } catch {
      /* a failing dialog changes nothing */
    }
  };
  return (
    <div class="text-code">
      <div class="grid grid-cols-[28px_30%_80px_1fr_28px] border-b border-subtle pb-1 text-xs font-semibold uppercase tracking-wide text-muted">
        <span />
        <span class="px-2">Key</span>
        <span class="px-2">Type</span>
        <span class="px-2">Value</span>
        <span />
      </div>
      <Index each={props.tab.form_data}>
        {(field, i) => (
          <div class="group grid grid-cols-[28px_30%_80px_1fr_28px] items-center border-b border-subtle py-0.5" classList={{ "opacity-50": !field().enabled }}>
            <input
              type="checkbox"
              class="mx-auto h-3.5 w-3.5 accent-accent"
              checked={field().enabled}
              aria-label={`Enable ${field().key || "field"}`}
              onChange={() => setFormField(i, "enabled", !field().enabled)}
            />
            <input class={CELL} placeholder="Key" value={field().key} onInput={(e) => setFormField(i, "key", e.currentTarget.value)} />
            <select
              class="select-plain h-7 rounded-md border border-button bg-base pl-1.5 text-sm"
              value={field().is_file ? "file" : "text"}
              onChange={(e) => {
                setFormField(i, "is_file", e.currentTarget.value === "file");
                setFormField(i, "value", "");
              }}
            >
              <option value="text">Text</option>
              <option value="file">File</option>
            </select>
            <Show
              when={field().is_file}
              fallback={
                <TemplatedInput
                  variant="cell"
                  placeholder="Value"
                  ariaLabel={`Value of ${field().key || "field"}`}
                  value={field().value}
                  onChange={(v) => setFormField(i, "value", v)}
                  chainButton
                />
              }
            >
              <div class="flex min-w-0 items-center gap-1">
                <input class={CELL} placeholder="C:\path\to\file.png" value={field().value} onInput={(e) => setFormField(i, "value", e.currentTarget.value)} />
                <button class="btn btn-sm" title="Select file" onClick={() => void pick(i)}>
                  Select
                </button>
              </div>
            </Show>
            <button class="icon-btn invisible group-hover:visible" title="Delete row" aria-label="Delete row" onClick={() => removeFormField(i)}>
              <Trash2 size={13} />
            </button>
          </div>
        )}
      </Index>
      <button class="btn btn-sm mt-2" onClick={() => addFormField()}>
        <Plus size={13} />
        Add field
      </button>
    </div>
  );
}
