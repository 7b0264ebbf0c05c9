// The results screen's header card: back, scope, status pill, actions, the progress bar,
// the six counters, the run's message and the note on cut rows.

import { createMemo, Index, Show } from "solid-js";
import { ArrowLeft, ChevronDown, CircleAlert } from "lucide-solid";
import { MenuButton } from "../../ui/MenuButton";
import { backToSetup, cancelRun, editRun, exportRun, failedRequestIds, plainRows, rerunFailed, runAgain, runRunning } from "../runner_store";
import type { RunView } from "../runner_derive";
import { CARD } from "../runner_classes";
import { counters, progressPercent, skippedBySetNextRequestNull, statusPill, type PillTone } from "./results_forms";
import { GrowingRows } from "./tree_items";

const PILL_TONES: Record<PillTone, string> = {
  blue: "runner-tone-blue",
  lime: "runner-tone-lime",
  rose: "runner-tone-rose",
  yellow: "runner-tone-yellow",
};

export function ResultsHeader(props: { run: RunView }) {
  const pill = () => statusPill(props.run);
  const failedCount = () => failedRequestIds().length;
  const startedText = () => {
    const at = Date.parse(props.run.startedAt);
    return Number.isFinite(at) ? new Date(at).toLocaleString() : props.run.startedAt;
  };
  const percent = () => progressPercent(props.run.progress.rows_done, props.run.totalRows);
  const anyRowFailed = () => props.run.progress.rows_failed > 0;
  // The requests setNextRequest(null) left out, grown with the rows: a batch or a stored
  // page counts its own rows. The six cards stay; only their texts follow the run.
  const notReached = new GrowingRows<{ count: number }>(
    () => ({ count: 0 }),
    (sum, rows, from) => (sum.count += skippedBySetNextRequestNull({ rows, columns: props.run.columns }, from)),
  );
  const cards = createMemo(() =>
    counters(props.run.progress, props.run.totalRows, props.run.status !== "running", notReached.update(plainRows(props.run), String(props.run.columns.length)).count),
  );
  return (
    <section class={`${CARD} flex flex-col gap-2 p-3`} data-testid="run-results-header">
      <div class="flex flex-wrap items-center gap-2">
        <button class="icon-btn" aria-label="Back to run setup" title="Back to run setup" onClick={backToSetup}>
          <ArrowLeft size={15} />
        </button>
        <h2 class="text-lg font-semibold text-primary">{props.run.scopeLabel}</h2>
        <span class={`rounded-full px-2 py-0.5 text-xs font-semibold ${PILL_TONES[pill().tone]}`} data-testid="run-status-pill">
          {pill().text}
        </span>
        <Show when={props.run.fromHistory}>
          <span class="rounded-full border border-subtle px-2 py-0.5 text-xs text-secondary" data-testid="run-from-history">From history</span>
        </Show>
        <span class="ml-auto flex gap-2">
          <Show
            when={!runRunning()}
            fallback={
              <button class="btn btn-stop btn-sm" onClick={() => void cancelRun()}>
                Stop
              </button>
            }
          >
            <button class="btn btn-sm" onClick={() => void runAgain()}>Run again</button>
            <Show when={failedCount() > 0}>
              <button class="btn btn-sm" title="Run only the requests that failed, with the same settings" onClick={() => void rerunFailed()}>
                {`Re-run failed (${failedCount()})`}
              </button>
            </Show>
            <button class="btn btn-sm" title="Open these settings in the run setup" onClick={editRun}>Edit run</button>
            <MenuButton
              label="Export"
              class="btn btn-sm"
              testId="run-export"
              items={[
                { label: "HTML report", run: () => void exportRun("html") },
                { label: "JUnit XML (CI)", run: () => void exportRun("junit") },
                { label: "JSON", run: () => void exportRun("json") },
              ]}
            >
              Export <ChevronDown size={13} />
            </MenuButton>
          </Show>
        </span>
      </div>
      <p class="text-sm text-secondary">
        {`Environment: ${props.run.environmentName || "—"} · Data: ${props.run.datasetSource || "—"} · Started ${startedText()}`}
      </p>
      <div
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(percent())}
        class="h-1 w-full overflow-hidden rounded-full bg-tertiary"
      >
        <div
          class="h-full rounded-full"
          style={{ width: `${percent()}%`, background: anyRowFailed() ? "linear-gradient(90deg, #22c55e, #ef4444)" : "#22c55e" }}
        />
      </div>
      <div class="grid gap-2" style={{ "grid-template-columns": "repeat(auto-fill, minmax(130px, 1fr))" }}>
        <Index each={cards()}>
          {(c) => (
            <div class="rounded-lg border border-subtle bg-base px-2 py-1.5" data-testid="run-counter">
              <div class="text-xs text-muted">{c().label}</div>
              <div class="text-md font-semibold" classList={{ "text-error": c().tone === "red", "text-green-600": c().tone === "green", "text-primary": !c().tone }}>
                {c().value}
              </div>
              <Show when={c().second}>
                <div class="text-xs text-secondary">{c().second}</div>
              </Show>
            </div>
          )}
        </Index>
      </div>
      <Show when={props.run.summary?.message}>
        <p class="flex items-center gap-1 text-sm text-error">
          <CircleAlert size={13} /> {props.run.summary!.message}
        </p>
      </Show>
      <Show when={props.run.fromHistory && props.run.rowsTruncated}>
        <p class="text-sm text-secondary">
          {`Only the first ${props.run.savedRows} iterations were saved; the counters and the summary cover the whole run.`}
        </p>
      </Show>
    </section>
  );
}
