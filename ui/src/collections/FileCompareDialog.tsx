// "Compare with the file": the request as its file holds it now beside the tab's edits,
// read-only, changed lines marked (CodeMirror's merge view), with the two ways of saving.
// Closing it keeps the tab's edits as they are.

import { onCleanup, onMount, Show } from "solid-js";
import * as Dialog from "@kobalte/core/dialog";
import { GitCompare } from "lucide-solid";
import { MergeView } from "@codemirror/merge";
import { highlightMergeSides, readOnlyMergeSide } from "../editor/read_only_merge";
import { DialogHeader } from "../ui/DialogHeader";
import { tabsState } from "../workbench/tabs_store";
import type { RequestTabState } from "../workbench/tab_types";
import type { SavedRequestItem } from "../gen/commands";
import { collectionState } from "./collection_store";
import { changedFileOf, closeFileComparison, saveEditsAsNewRequest, saveTabOverFile } from "./file_conflicts";
import { requestCompareText } from "./request_compare_text";

export function FileCompareDialog() {
  const tab = () => tabsState.tabs.find((t) => t.id === collectionState.compareTabId);
  const item = () => changedFileOf(tab());
  return (
    <Dialog.Root open={!!tab() && !!item()} onOpenChange={(open) => !open && closeFileComparison()}>
      <Dialog.Portal>
        <Dialog.Overlay class="fixed inset-0 z-40 bg-black/30" />
        <Show when={tab() && item() ? { tab: tab()!, item: item()! } : undefined} keyed>
          {(shown) => <FileCompare tab={shown.tab} item={shown.item} />}
        </Show>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function FileCompare(props: { tab: RequestTabState; item: SavedRequestItem }) {
  return (
    <Dialog.Content
      class="fixed left-1/2 top-[6vh] z-50 flex h-[min(680px,88vh)] w-[min(1000px,calc(100vw-2rem))] -translate-x-1/2 flex-col rounded-2xl border border-strong bg-elevated shadow-popover outline-none"
      data-testid="file-compare-dialog"
    >
      <DialogHeader
        icon={<GitCompare size={17} />}
        title="Compare with the file"
        description={`'${props.item.file_name}' changed on disk since this tab was opened. Left: the file now; right: this tab's edits.`}
      />
      <div class="grid shrink-0 grid-cols-2 gap-2 px-5 pt-3 text-sm font-medium text-secondary">
        <span data-testid="file-compare-left-title">On disk: {props.item.file_path}</span>
        <span>This tab (not saved)</span>
      </div>
      <div class="flex min-h-0 flex-1 flex-col px-5 py-2">
        <CompareEditor left={requestCompareText(props.item)} right={requestCompareText(props.tab)} />
      </div>
      <div class="flex shrink-0 flex-wrap items-center justify-end gap-2 border-t border-subtle px-5 py-3">
        <span class="mr-auto text-sm text-secondary">Nothing is written until you choose a way to save.</span>
        <button class="btn" onClick={() => closeFileComparison()}>
          Keep Editing
        </button>
        <button class="btn" title="Keep the file as it is and save these edits as another request" onClick={() => saveEditsAsNewRequest(props.tab.id)}>
          Save as New Request…
        </button>
        <button class="btn btn-primary" title="Replace what the file holds now with this tab's request" onClick={() => void saveTabOverFile(props.tab.id)}>
          Save Over File…
        </button>
      </div>
    </Dialog.Content>
  );
}

function CompareEditor(props: { left: string; right: string }) {
  let host!: HTMLDivElement;
  let view: MergeView | undefined;
  onMount(() => {
    view = new MergeView({
      a: { doc: props.left, extensions: readOnlyMergeSide("The file's version") },
      b: { doc: props.right, extensions: readOnlyMergeSide("This tab's edits") },
      parent: host,
      gutter: true,
      highlightChanges: true,
      collapseUnchanged: { margin: 3, minSize: 8 },
    });
    highlightMergeSides(() => view, "json");
  });
  onCleanup(() => {
    view?.destroy();
    view = undefined;
  });
  return <div ref={host} class="diff-text-editor min-h-0 flex-1 overflow-auto rounded-xl border border-subtle" data-testid="file-compare-editor" />;
}
