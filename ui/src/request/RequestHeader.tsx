import { Code, Save } from "lucide-solid";
import { Show } from "solid-js";
import type { RequestTabState } from "../workbench/tab_types";
import { isTabSaved, updateActiveTabField } from "../workbench/tab_actions";
import { saveActiveTabToCollection } from "../collections/tab_saving";
import { Pill } from "../ui/Pill";
import { openCodeSnippet } from "../workbench/save_actions";

export function RequestHeader(props: { tab: RequestTabState }) {
  const saved = () => isTabSaved(props.tab.id);
  // Below 24.5rem (the name's least width beside the pill and both labelled buttons) the
  // buttons keep their icons only, so that the name stays editable.
  return (
    <div class="@container">
      <div class="flex items-center gap-2">
        <input
          aria-label="Request Name"
          class="min-w-0 flex-1 truncate rounded-md bg-transparent px-1 py-0.5 text-lg font-semibold text-primary outline-none hover:bg-hover focus:bg-hover"
          value={props.tab.name}
          onInput={(e) => updateActiveTabField("name", e.currentTarget.value)}
        />
        <Show when={!saved()}>
          <Pill colour="neutral" class="shrink-0">Not saved</Pill>
        </Show>
        <button class="btn btn-sm shrink-0" title="Code snippet: copy as cURL" aria-label="Code" onClick={() => void openCodeSnippet()}>
          <Code size={14} />
          <span class="hidden @min-[24.5rem]:inline">Code</span>
        </button>
        <button
          class="btn btn-sm shrink-0"
          title="Save (Ctrl+S)"
          aria-label={saved() ? "Save" : "Save As…"}
          onClick={() => void saveActiveTabToCollection()}
        >
          <Save size={14} />
          <span class="hidden @min-[24.5rem]:inline">{saved() ? "Save" : "Save As…"}</span>
        </button>
      </div>
    </div>
  );
}
