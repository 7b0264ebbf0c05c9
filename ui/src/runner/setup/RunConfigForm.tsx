// "Run configuration": collection, folder, environment, iterations, delay, the data card,
// "Stop run on failure" and the run button with the number of sends it plans.

import { For, Show } from "solid-js";
import { ClipboardPaste, FileUp, Play, Settings2 } from "lucide-solid";
import { collectionState } from "../../collections/collection_store";
import { engineState } from "../../workbench/engine_store";
import { folderLabel, plural } from "../runner_derive";
import {
  loadDataFile,
  removeData,
  runLocked,
  runnerCollection,
  runnerState,
  runPlannedIterations,
  runRunning,
  runSelectedRequests,
  setDelayMs,
  setIterations,
  setRunnerState,
  setRunScope,
  startRun,
} from "../runner_store";
import { CARD, LINK_BUTTON } from "../runner_classes";

const LABEL = "flex flex-col gap-1 text-sm text-secondary";

export function scopeName(): string {
  const collection = runnerCollection();
  if (runnerState.folderPath) {
    const parts = folderLabel(collection, runnerState.folderPath).split(" / ");
    return parts[parts.length - 1];
  }
  return collection?.name ?? "collection";
}

export function RunConfigForm() {
  const folders = () => {
    const collection = runnerCollection();
    if (!collection) return [];
    return collection.folders
      .map((f) => ({ path: f.relative_path, label: folderLabel(collection, f.relative_path) }))
      .sort((a, b) => a.label.localeCompare(b.label));
  };
  const dataset = () => runnerState.dataset;
  const noRows = () => !!dataset() && dataset()!.row_count === 0;
  const nothingSelected = () => runSelectedRequests().length === 0;
  const runTitle = () => (nothingSelected() ? "Select at least one request in the run order" : noRows() ? "The data has no rows" : undefined);
  const sends = () => {
    const n = runSelectedRequests().length;
    const m = runPlannedIterations();
    return `${plural(n, "request")} × ${plural(m, "iteration")} = ${(n * m).toLocaleString("en-US")} sends`;
  };
  return (
    <section aria-label="Run configuration" title="Run configuration" class={`${CARD} flex flex-col gap-3 p-3`} data-testid="run-config">
      <h2 class="flex items-center gap-2 text-md font-semibold text-primary">
        <Settings2 size={15} class="text-secondary" /> Run configuration
      </h2>
      <label class={LABEL}>
        Collection
        <select
          class="field"
          disabled={runLocked()}
          value={runnerState.collectionId}
          onChange={(e) => setRunScope(e.currentTarget.value)}
          data-testid="run-collection"
        >
          <Show when={!runnerCollection()}>
            <option value="">Pick a collection…</option>
          </Show>
          <For each={collectionState.collections}>{(c) => <option value={c.id}>{c.name}</option>}</For>
        </select>
      </label>
      <label class={LABEL}>
        Folder
        <select
          class="field"
          disabled={runLocked() || !runnerCollection()}
          value={runnerState.folderPath}
          onChange={(e) => setRunScope(runnerState.collectionId, e.currentTarget.value)}
          data-testid="run-folder"
        >
          <option value="">Whole collection</option>
          <For each={folders()}>{(f) => <option value={f.path}>{f.label}</option>}</For>
        </select>
      </label>
      <label class={LABEL}>
        Environment
        <select
          class="field"
          disabled={runLocked()}
          value={runnerState.environmentId}
          onChange={(e) => setRunnerState("environmentId", e.currentTarget.value)}
          data-testid="run-environment"
        >
          <option value="">Active environment</option>
          <For each={engineState.engineHealth?.environments ?? []}>{(env) => <option value={env.id}>{env.name}</option>}</For>
        </select>
      </label>
      <div class="grid grid-cols-2 gap-2">
        <label class={LABEL}>
          Iterations
          <input
            class="field"
            type="number"
            min={1}
            step={1}
            disabled={runLocked() || !!dataset()}
            title={dataset() ? "Set by the data file: one iteration per row" : undefined}
            value={dataset() ? dataset()!.row_count : runnerState.iterations}
            onChange={(e) => setIterations(e.currentTarget.valueAsNumber)}
            data-testid="run-iterations"
          />
        </label>
        <label class={LABEL}>
          Delay (ms)
          <input
            class="field"
            type="number"
            min={0}
            step={50}
            disabled={runLocked()}
            value={runnerState.delayMs}
            onChange={(e) => setDelayMs(e.currentTarget.valueAsNumber)}
            data-testid="run-delay"
          />
        </label>
      </div>
      <div class="flex flex-col gap-1">
        <span class="text-sm text-secondary">Data (optional)</span>
        <span class="text-xs text-muted">Run the same requests with different inputs: each row is one iteration, each column a {"{{variable}}"}.</span>
        <Show
          when={dataset()}
          keyed
          fallback={
            <div class="flex gap-2">
              <button class="btn btn-sm" disabled={runLocked() || runnerState.datasetBusy} onClick={() => void loadDataFile()}>
                <FileUp size={13} /> Select file
              </button>
              <button class="btn btn-sm" disabled={runLocked()} onClick={() => setRunnerState({ dataDialog: "paste", datasetError: null })}>
                <ClipboardPaste size={13} /> Paste
              </button>
            </div>
          }
        >
          {(data) => (
            <div class="flex flex-col gap-1 rounded-lg border border-subtle bg-base p-2" data-testid="run-data-card">
              <span class="truncate text-md text-primary" title={data.source}>
                {data.source}
              </span>
              <span class="text-sm text-secondary" data-testid="run-data-summary">
                {`${data.format.toUpperCase()} · ${data.row_count.toLocaleString("en-US")} rows · ${data.columns.length} ${data.columns.length === 1 ? "variable" : "variables"}`}
              </span>
              <span class="flex gap-3 text-sm">
                <button class={LINK_BUTTON} onClick={() => setRunnerState("dataDialog", "preview")}>Preview data</button>
                <button class={LINK_BUTTON} disabled={runLocked()} onClick={removeData}>Remove data</button>
              </span>
            </div>
          )}
        </Show>
        <Show when={runnerState.datasetError && runnerState.dataDialog === "closed"}>
          <p class="text-sm text-error" data-testid="run-data-error">{runnerState.datasetError}</p>
        </Show>
      </div>
      <div class="flex flex-col gap-1">
        <span class="text-sm text-secondary">Advanced</span>
        <label class="flex items-start gap-2 text-md text-primary">
          <input
            type="checkbox"
            class="mt-1"
            disabled={runLocked()}
            checked={runnerState.stopOnFailure}
            onChange={(e) => setRunnerState("stopOnFailure", e.currentTarget.checked)}
          />
          <span>
            Stop run on failure
            <span class="block text-xs text-muted">End the run at the first failed test or request error.</span>
          </span>
        </label>
      </div>
      <button
        class="btn btn-primary"
        disabled={runLocked() || nothingSelected() || noRows()}
        title={runTitle()}
        onClick={() => void startRun()}
        data-testid="run-start"
      >
        <Play size={14} /> {runnerState.starting ? "Starting…" : `Run ${scopeName()}`}
      </button>
      <p class="text-sm text-secondary" data-testid="run-sends">{sends()}</p>
      <Show when={runRunning()}>
        <p class="text-sm text-secondary">A run is in progress.</p>
      </Show>
    </section>
  );
}
