// The Summary tab: by request, by test and the failures, each a virtual grid of 34 px rows.

import { createMemo, createSignal, For, Show } from "solid-js";
import { CircleCheck, CircleX, Ban } from "lucide-solid";
import type { RequestStat } from "../../gen/commands";
import { durationText, iterationTitle, type RunView } from "../runner_derive";
import { plainRows, selectCell, setRunnerState } from "../runner_store";
import { LINK_BUTTON } from "../runner_classes";
import { MethodTag } from "../MethodTag";
import { sizeText } from "./results_forms";
import { failureReason, failureRows, rateBar, sortedTests, type RateBar } from "./summary_rows";
import { OutcomeGlyph, statusTone } from "./tree_rows";
import { VirtualGrid } from "./VirtualGrid";

type SummaryView = "requests" | "tests" | "failures";

const REQUEST_COLUMNS = "32px minmax(200px, 2fr) 52px 60px 52px 52px 58px minmax(110px, 1fr) 64px 64px 64px minmax(80px, 0.8fr) 70px";
const TEST_COLUMNS = "minmax(150px, 1fr) minmax(200px, 1.6fr) 60px 56px minmax(110px, 0.8fr) 90px minmax(200px, 2fr)";
const FAILURE_COLUMNS = "minmax(120px, 0.8fr) minmax(160px, 1fr) 64px minmax(260px, 3fr)";
const NO_TESTS =
  "No pm.test assertions ran. Add tests in a request's Tests tab, e.g. pm.test('Status is 200', () => pm.response.to.have.status(200));";

function RateCell(props: { bar: RateBar }) {
  return (
    <Show when={props.bar.text !== "—"} fallback={<span class="text-muted">—</span>}>
      <span class="flex items-center gap-2">
        <span class="flex h-1.5 flex-1 overflow-hidden rounded-full bg-tertiary">
          <span style={{ width: `${props.bar.pass}%`, background: "#22c55e" }} />
          <span style={{ width: `${props.bar.fail}%`, background: "#ef4444" }} />
          <span style={{ width: `${props.bar.error}%`, background: "#f97316" }} />
        </span>
        <span class="w-9 text-right text-sm">{props.bar.text}</span>
      </span>
    </Show>
  );
}

const counted = (n: number, tone: string) => <span class={n > 0 ? tone : "text-secondary"}>{n}</span>;
const timed = (r: RequestStat, ms: number) => (r.timed_runs > 0 ? durationText(ms) : "—");

export function SummaryTab(props: { run: RunView }) {
  const [view, setView] = createSignal<SummaryView>("requests");
  const requests = () => props.run.stats.requests;
  const tests = createMemo(() => sortedTests(props.run.stats.tests));
  const failures = createMemo(() => failureRows(plainRows(props.run)));
  const largestAvg = createMemo(() => Math.max(1, ...requests().map((r) => r.avg_ms)));
  const chips: { view: SummaryView; label: string; count: () => number }[] = [
    { view: "requests", label: "By request", count: () => requests().length },
    { view: "tests", label: "By test", count: () => tests().length },
    { view: "failures", label: "Failures", count: () => failures().length },
  ];
  const columnName = (column: number) => props.run.columns[column]?.name ?? "Request";
  const empty = (text: string) => <p class="p-4 text-md text-secondary" data-testid="run-summary-empty">{text}</p>;
  return (
    <div class="flex h-full min-h-0 flex-col" data-testid="run-summary">
      <div class="flex flex-wrap items-center gap-2 border-b border-subtle px-3 py-2">
        <For each={chips}>
          {(c) => (
            <button
              class="rounded-full border px-2 py-0.5 text-xs"
              classList={{ "border-accent bg-accent text-white": view() === c.view, "border-subtle text-secondary hover:bg-hover": view() !== c.view }}
              aria-pressed={view() === c.view}
              onClick={() => setView(c.view)}
            >
              {`${c.label} (${c.count()})`}
            </button>
          )}
        </For>
        <Show when={props.run.stats.tests_truncated}>
          <span class="text-sm text-secondary">Only the first 1,000 distinct tests are listed.</span>
        </Show>
      </div>
      <Show when={view() === "requests"}>
        <Show when={requests().length > 0} fallback={empty("No requests ran yet.")}>
          <VirtualGrid
            label="By request"
            testId="run-summary-requests"
            count={requests().length}
            rowHeight={34}
            overscan={12}
            columns={REQUEST_COLUMNS}
            minWidth={980}
            header={
              <For each={["#", "Request", "Runs", "Passed", "Failed", "Errors", "Skipped", "Pass rate", "Min", "Avg", "Max", "Avg time", "Tests"]}>
                {(h) => <span role="columnheader" class="truncate">{h}</span>}
              </For>
            }
            row={(i) => {
              const r = () => requests()[i];
              return (
                <Show when={r()}>
                  <span class="text-muted">{r().column + 1}</span>
                  <span class="flex min-w-0 items-center gap-2" title={r().name}>
                    <MethodTag method={r().method} />
                    <span class="truncate text-primary">{r().name}</span>
                  </span>
                  <span>{r().runs}</span>
                  {counted(r().passed, "runner-pass")}
                  {counted(r().failed, "runner-fail")}
                  {counted(r().errors, "runner-error")}
                  <span class="text-secondary">{r().skipped}</span>
                  <RateCell bar={rateBar(r().passed, r().failed, r().errors)} />
                  <span class="text-sm">{timed(r(), r().min_ms)}</span>
                  <span class="text-sm">{timed(r(), r().avg_ms)}</span>
                  <span class="text-sm">{timed(r(), r().max_ms)}</span>
                  <span class="h-1.5 rounded-full bg-tertiary" title={`${durationText(r().avg_ms)} average · ${sizeText(r().total_bytes)} received`}>
                    <span class="block h-full rounded-full bg-accent" style={{ width: `${Math.min(100, (r().avg_ms / largestAvg()) * 100)}%` }} />
                  </span>
                  <span class={r().tests_failed > 0 ? "runner-fail text-sm" : "text-sm"}>
                    {r().tests_passed + r().tests_failed > 0 ? `${r().tests_passed}/${r().tests_passed + r().tests_failed}` : "—"}
                  </span>
                </Show>
              );
            }}
          />
        </Show>
      </Show>
      <Show when={view() === "tests"}>
        <Show when={tests().length > 0} fallback={empty(NO_TESTS)}>
          <VirtualGrid
            label="By test"
            testId="run-summary-tests"
            count={tests().length}
            rowHeight={34}
            overscan={12}
            columns={TEST_COLUMNS}
            minWidth={860}
            header={
              <For each={["Request", "Test", "Passed", "Failed", "Pass rate", "First failed", "Last failure"]}>
                {(h) => <span role="columnheader" class="truncate">{h}</span>}
              </For>
            }
            row={(i) => {
              const t = () => tests()[i];
              return (
                <Show when={t()}>
                  <span class="truncate text-secondary">{columnName(t().column)}</span>
                  <span class="flex min-w-0 items-center gap-2">
                    {t().failed > 0 ? (
                      <CircleX size={14} class="runner-fail shrink-0" />
                    ) : t().passed > 0 ? (
                      <CircleCheck size={14} class="runner-pass shrink-0" />
                    ) : (
                      <Ban size={14} class="shrink-0 text-muted" />
                    )}
                    <span class="truncate text-primary" title={t().name}>{t().name}</span>
                  </span>
                  {counted(t().passed, "runner-pass")}
                  {counted(t().failed, "runner-fail")}
                  <RateCell bar={rateBar(t().passed, t().failed)} />
                  <span class="text-sm">{t().first_failed_iteration === null ? "—" : `Iteration ${t().first_failed_iteration! + 1}`}</span>
                  <span class="runner-fail truncate font-mono text-sm" title={t().last_error ?? ""}>{t().last_error ?? ""}</span>
                </Show>
              );
            }}
          />
        </Show>
      </Show>
      <Show when={view() === "failures"}>
        <Show when={failures().length > 0} fallback={empty(props.run.rowCount > 0 ? "No failures. Every request passed." : "No requests ran yet.")}>
          <VirtualGrid
            label="Failures"
            testId="run-summary-failures"
            count={failures().length}
            rowHeight={34}
            overscan={12}
            columns={FAILURE_COLUMNS}
            minWidth={760}
            rowTestId="run-failure-row"
            onRowClick={(i) => {
              const f = failures()[i];
              if (f) void selectCell(f.row.index, f.stepIndex);
            }}
            header={
              <For each={["Iteration", "Request", "Status", "Reason"]}>
                {(h) => <span role="columnheader" class="truncate">{h}</span>}
              </For>
            }
            row={(i) => {
              const f = () => failures()[i];
              return (
                <Show when={f()}>
                    <span class="truncate text-secondary" title={iterationTitle(f().row)}>{iterationTitle(f().row)}</span>
                    <span class="flex min-w-0 items-center gap-2">
                      <OutcomeGlyph outcome={f().step.outcome} />
                      <span class="truncate text-primary">{columnName(f().step.column)}</span>
                    </span>
                    <span>
                      {f().step.status_code > 0 ? (
                        <span class={`rounded-full px-1.5 font-mono text-xs ${statusTone(f().step.status_code)}`}>{f().step.status_code}</span>
                      ) : (
                        <span class="text-error">—</span>
                      )}
                    </span>
                    <span class="truncate text-sm" title={failureReason(f().step)} data-testid="run-failure-reason">{failureReason(f().step)}</span>
                </Show>
              );
            }}
          />
          <div class="flex items-center gap-3 border-t border-subtle px-3 py-2 text-sm text-secondary">
            <span>Click a failure to see its request and response.</span>
            <button class={LINK_BUTTON} onClick={() => setRunnerState({ resultsTab: "results", filter: "failed" })}>Show failed in Results</button>
          </div>
        </Show>
      </Show>
    </div>
  );
}
