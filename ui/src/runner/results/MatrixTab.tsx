// The Matrix tab: the outcome filter over a grid of one 30 px row per kept iteration, one
// column per request of the run.

import { createMemo, For, Show } from "solid-js";
import { collectionState } from "../../collections/collection_store";
import type { DataRunRow } from "../../gen/commands";
import { folderLabel, type RunnerFilter, type RunView } from "../runner_derive";
import { plainRows, runnerState, setRunnerState } from "../runner_store";
import { MethodTag } from "../MethodTag";
import { matrixRows, matrixTemplate } from "./matrix_rows";
import { GrowingRows } from "./tree_items";
import { MatrixGrid } from "./MatrixGrid";

const FILTERS: { filter: RunnerFilter; label: string }[] = [
  { filter: "all", label: "All" },
  { filter: "passed", label: "Passed" },
  { filter: "failed", label: "Failed" },
  { filter: "skipped", label: "Skipped" },
];

export function MatrixTab(props: { run: RunView }) {
  // The kept iterations grow with the rows as batches arrive: the same list, extended.
  const kept = new GrowingRows<DataRunRow[]>(
    () => [],
    (out, rows, from) => {
      for (const row of matrixRows(rows.slice(from), runnerState.filter)) out.push(row);
    },
  );
  const rows = createMemo(() => kept.update(plainRows(props.run), runnerState.filter), undefined, { equals: false });
  const template = () => matrixTemplate(props.run.columns.length);
  const collection = () => collectionState.collections.find((c) => c.id === props.run.collectionId);
  const columnTitle = (name: string, folder: string | null) => (folder ? `${folderLabel(collection(), folder)} / ${name}` : name);
  return (
    <div class="flex h-full min-h-0 flex-col" data-testid="run-matrix">
      <div class="flex flex-wrap items-center gap-2 border-b border-subtle px-3 py-2">
        <For each={FILTERS}>
          {(f) => (
            <button
              class="rounded-full border px-2 py-0.5 text-xs"
              classList={{ "border-accent bg-accent text-white": runnerState.filter === f.filter, "border-subtle text-secondary hover:bg-hover": runnerState.filter !== f.filter }}
              aria-pressed={runnerState.filter === f.filter}
              onClick={() => setRunnerState("filter", f.filter)}
            >
              {f.label}
            </button>
          )}
        </For>
        <span class="text-sm text-secondary">One row per iteration, one column per request. Click a cell for details.</span>
      </div>
      <Show
        when={rows().length > 0}
        fallback={
          <p class="p-4 text-md text-secondary" data-testid="run-matrix-empty">
            {props.run.rowCount > 0 ? "No iterations match this filter." : "No iterations yet."}
          </p>
        }
      >
        <MatrixGrid
          rows={rows}
          columnCount={props.run.columns.length}
          columns={template().columns}
          minWidth={template().minWidth}
          header={
            <>
              <span role="columnheader">#</span>
              <span role="columnheader">Iteration</span>
              <For each={props.run.columns}>
                {(c) => (
                  <span role="columnheader" class="flex min-w-0 items-center gap-1.5 normal-case tracking-normal" title={columnTitle(c.name, c.folder_path)}>
                    <MethodTag method={c.method} />
                    <span class="truncate text-secondary">{c.name}</span>
                  </span>
                )}
              </For>
              <span role="columnheader">Result</span>
            </>
          }
        />
      </Show>
    </div>
  );
}
