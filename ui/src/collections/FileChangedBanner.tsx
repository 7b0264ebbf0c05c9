// Under the request header of a tab with edits whose file changed on disk since the tab
// was opened: what happened, that nothing was written, and the three ways on.

import { Show } from "solid-js";
import { FileWarning } from "lucide-solid";
import type { RequestTabState } from "../workbench/tab_types";
import { changedFileOf, openFileComparison, saveEditsAsNewRequest, saveTabOverFile } from "./file_conflicts";

export function FileChangedBanner(props: { tab: RequestTabState }) {
  const changed = () => changedFileOf(props.tab);
  return (
    <Show when={changed()}>
      {(item) => (
        <div
          class="mx-4 mt-2 flex shrink-0 flex-wrap items-center gap-x-3 gap-y-1.5 rounded-lg border border-strong bg-elevated px-3 py-2 text-sm text-primary"
          role="alert"
          data-testid="file-changed-banner"
        >
          <FileWarning size={15} class="shrink-0 text-[var(--badge-yellow-text)]" />
          <span class="min-w-0 flex-1">
            <span class="font-medium">'{item().file_name}' changed on disk since this tab was opened.</span>{" "}
            <span class="text-secondary">Your edits are kept in this tab; nothing was written.</span>
          </span>
          <span class="flex shrink-0 flex-wrap gap-1.5">
            <button class="btn btn-sm" title="See the file's version beside this tab's edits" onClick={() => openFileComparison(props.tab.id)}>
              Compare
            </button>
            <button class="btn btn-sm" title="Keep the file as it is and save these edits as another request" onClick={() => saveEditsAsNewRequest(props.tab.id)}>
              Save as New Request…
            </button>
            <button class="btn btn-sm" title="Replace what the file holds now with this tab's request" onClick={() => void saveTabOverFile(props.tab.id)}>
              Save Over File…
            </button>
          </span>
        </div>
      )}
    </Show>
  );
}
