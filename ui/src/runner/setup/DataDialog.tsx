// The data dialog: paste CSV or JSON rows (the engine reads them and says what is wrong),
// or preview the loaded rows in a virtual grid headed by their {{variables}}.

import { For, Match, Show, Switch } from "solid-js";
import * as Dialog from "@kobalte/core/dialog";
import { createVirtualizer } from "@tanstack/solid-virtual";
import { Table2, X } from "lucide-solid";
import type { DatasetFormat, DatasetPreview } from "../../gen/commands";
import { plural } from "../runner_derive";
import { parsePastedData, runnerState, setRunnerState } from "../runner_store";

const PASTE_PLACEHOLDER = `user,expected_status
alice,200
bob,404

[{"user": "alice", "expected_status": 200}]`;

export function DataDialog() {
  const open = () => runnerState.dataDialog !== "closed";
  const title = () => (runnerState.dataDialog === "paste" ? "Paste data" : (runnerState.dataset?.source ?? "Data preview"));
  return (
    <Dialog.Root open={open()} onOpenChange={(o) => !o && setRunnerState("dataDialog", "closed")}>
      <Dialog.Portal>
        <Dialog.Overlay class="fixed inset-0 z-40 bg-black/30" />
        <Dialog.Content
          class="fixed left-1/2 top-[7vh] z-50 flex max-h-[85vh] w-4xl max-w-[calc(100vw-2rem)] -translate-x-1/2 flex-col gap-3 rounded-2xl border border-strong bg-elevated p-5 shadow-popover outline-none"
          data-testid="run-data-dialog"
        >
          <div class="flex items-center gap-2">
            <Table2 size={16} class="text-secondary" />
            <Dialog.Title class="min-w-0 flex-1 truncate text-lg font-semibold text-primary">{title()}</Dialog.Title>
            <Dialog.CloseButton class="icon-btn" aria-label="Close">
              <X size={15} />
            </Dialog.CloseButton>
          </div>
          <Switch>
            <Match when={runnerState.dataDialog === "paste"}>
              <PasteForm />
            </Match>
            <Match when={runnerState.dataDialog === "preview" && !runnerState.dataset}>
              <p class="text-md text-secondary">No data loaded.</p>
            </Match>
            <Match when={runnerState.dataDialog === "preview" && runnerState.dataset} keyed>
              {(data) => <DataPreview data={data} />}
            </Match>
          </Switch>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function PasteForm() {
  return (
    <>
      <Dialog.Description class="text-md text-secondary">
        CSV with a header line, or a JSON array of objects. Each row is one iteration; each column becomes a {"{{variable}}"} and is in pm.iterationData.
      </Dialog.Description>
      <label class="flex flex-col gap-1 text-sm text-secondary">
        Data
        <textarea
          class="field min-h-[220px] !h-auto py-2 font-mono text-sm"
          spellcheck={false}
          placeholder={PASTE_PLACEHOLDER}
          value={runnerState.pasteText}
          onInput={(e) => setRunnerState("pasteText", e.currentTarget.value)}
          data-testid="run-paste-text"
        />
      </label>
      <Show when={runnerState.datasetError}>
        <p class="text-sm text-error" role="alert" data-testid="run-paste-error">{runnerState.datasetError}</p>
      </Show>
      <div class="flex items-center gap-2">
        <label class="flex items-center gap-2 text-sm text-secondary">
          Format
          <select
            class="field"
            value={runnerState.pasteFormat}
            onChange={(e) => setRunnerState("pasteFormat", e.currentTarget.value as DatasetFormat)}
          >
            <option value="auto">Detect format</option>
            <option value="csv">CSV</option>
            <option value="json">JSON</option>
          </select>
        </label>
        <button
          class="btn btn-primary btn-sm ml-auto"
          disabled={runnerState.datasetBusy || !runnerState.pasteText.trim()}
          onClick={() => void parsePastedData()}
        >
          Use this data
        </button>
      </div>
    </>
  );
}

const PREVIEW_ROW = 26;

function DataPreview(props: { data: DatasetPreview }) {
  let scroller!: HTMLDivElement;
  const virtualizer = createVirtualizer({
    get count() {
      return props.data.rows.length;
    },
    getScrollElement: () => scroller,
    estimateSize: () => PREVIEW_ROW,
    overscan: 16,
  });
  const template = () => `56px repeat(${props.data.columns.length}, minmax(140px, 1fr))`;
  const variables = () => props.data.columns.length;
  const rows = () => props.data.row_count;
  return (
    <>
      <p class="text-sm text-secondary" data-testid="run-preview-bar">
        <span class="font-semibold">{props.data.format.toUpperCase()}</span>
        {` · ${plural(rows(), "row")} = ${plural(rows(), "iteration")} · ${plural(variables(), "variable")}`}
        <Show when={props.data.preview_truncated}>{` (first ${props.data.rows.length.toLocaleString("en-US")} shown; all rows run)`}</Show>
      </p>
      <div ref={scroller} class="min-h-0 flex-1 overflow-auto rounded-lg border border-subtle" style={{ "max-height": "60vh" }}>
        <div class="sticky top-0 z-10 grid border-b border-subtle bg-panel text-xs font-semibold text-secondary" style={{ "grid-template-columns": template(), "min-width": "max-content" }}>
          <span class="px-2 py-1">#</span>
          <For each={props.data.columns}>
            {(column) => (
              <span class="truncate px-2 py-1 font-mono" title={`{{${column}}}`}>
                {`{{${column}}}`}
              </span>
            )}
          </For>
        </div>
        <div class="relative" style={{ height: `${virtualizer.getTotalSize()}px`, "min-width": "max-content" }}>
          <For each={virtualizer.getVirtualItems()}>
            {(item) => (
              <div
                class="absolute left-0 top-0 grid w-full border-b border-subtle text-sm"
                style={{ "grid-template-columns": template(), height: `${PREVIEW_ROW}px`, transform: `translateY(${item.start}px)` }}
                data-testid="run-preview-row"
              >
                <span class="px-2 leading-[26px] text-muted">{item.index + 1}</span>
                <For each={props.data.columns}>
                  {(_column, c) => <span class="truncate px-2 font-mono leading-[26px] text-primary">{props.data.rows[item.index]?.[c()] ?? ""}</span>}
                </For>
              </div>
            )}
          </For>
        </div>
      </div>
    </>
  );
}
