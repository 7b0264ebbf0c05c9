import { Code, Save } from "lucide-solid";
import { Show } from "solid-js";
import type { RequestTabState } from "../gen/commands";
import { isTabSaved, updateActiveTabField } from "../workbench/tab_actions";
import { saveActiveTabToCollection } from "../collections/tab_saving";
import { Pill } from "../ui/Pill";
import { openCodeSnippet } from "../workbench/save_actions";

export function RequestHeader(props: { tab: RequestTabState }) {
  const saved = () => isTabSaved(props.tab.id);
  return (
    <div class="flex items-center gap-2">
      <input
        aria-label="Request Name"
        class="min-w-0 flex-1 truncate rounded-md bg-transparent px-1 py-0.5 text-lg font-semibold text-primary outline-none hover:bg-hover focus:bg-hover"
        value={props.tab.name}
        onInput={(e) => updateActiveTabField("name", e.currentTarget.value)}
      />
      <Show when={!saved()}>
        <Pill colour="neutral">Not saved</Pill>
      </Show>
      <button class="btn btn-sm" title="Code snippet: copy as cURL" onClick={() => void openCodeSnippet()}>
        <Code size={14} />
        Code
      </button>
      <button class="btn btn-sm" title="Save (Ctrl+S)" onClick={() => void saveActiveTabToCollection()}>
        <Save size={14} />
        {saved() ? "Save" : "Save As…"}
      </button>
    </div>
  );
}
