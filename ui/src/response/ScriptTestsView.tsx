import { createMemo, createSignal, For, Show } from "solid-js";
import { ChevronDown, ChevronRight, ListChecks } from "lucide-solid";
import type { ScriptReport, ScriptTestResult, ScriptVariableChange } from "../gen/commands";
import { EmptyState } from "../ui/EmptyState";
import { MeasuredList } from "../ui/MeasuredList";
import { Pill } from "../ui/Pill";
import type { BadgeColour } from "../workbench/pills";
import { ScriptPhaseErrors } from "./ScriptPhaseErrors";
import { filterCounts, passesFilter, phaseName, scriptTestCounts, TEST_FILTERS, type TestFilter } from "./script_report";

/** Estimated height of a test row (px) and the rows drawn beyond the visible ones. */
const TEST_ROW_PX = 34;
const TEST_OVERSCAN = 10;

function statusBadge(status: string): [string, BadgeColour] {
  if (status === "passed") return ["PASS", "lime"];
  if (status === "skipped") return ["SKIP", "neutral"];
  return ["FAIL", "rose"];
}

function TestRow(props: { test: ScriptTestResult }) {
  const badge = () => statusBadge(props.test.status);
  return (
    <div class="flex items-start gap-2 border-b border-subtle px-1 py-1.5" data-testid="script-test-row" data-status={props.test.status}>
      <Pill colour={badge()[1]} class="mt-px w-11 shrink-0 justify-center" testId="script-test-badge">
        {badge()[0]}
      </Pill>
      <div class="min-w-0 flex-1">
        <div class="break-words text-md text-primary" data-testid="script-test-name">{props.test.name}</div>
        <Show when={props.test.error}>
          {(error) => (
            <pre class="mt-0.5 whitespace-pre-wrap break-words font-mono text-sm text-error" data-testid="script-test-error">{error()}</pre>
          )}
        </Show>
      </div>
    </div>
  );
}

function VariableChanges(props: { report: ScriptReport }) {
  const [open, setOpen] = createSignal(false);
  const changes = () => props.report.variable_changes;
  return (
    <div class="shrink-0 rounded-xl border border-subtle" data-testid="script-variables">
      <button
        class="flex w-full items-center gap-1.5 px-3 py-2 text-left text-sm"
        aria-expanded={open()}
        data-testid="script-variables-toggle"
        onClick={() => setOpen(!open())}
      >
        {open() ? <ChevronDown size={13} /> : <ChevronRight size={13} />}
        <span class="font-semibold text-primary">Variables changed by scripts ({changes().length})</span>
        <Show when={props.report.environment_changed}>
          <span class="text-secondary">· the active environment was saved</span>
        </Show>
      </button>
      <Show when={open()}>
        <div class="max-h-40 overflow-auto border-t border-subtle px-3 py-1" data-testid="script-variable-rows">
          <For each={changes()}>{(change) => <VariableRow change={change} />}</For>
        </div>
      </Show>
    </div>
  );
}

function VariableRow(props: { change: ScriptVariableChange }) {
  const removed = () => props.change.change === "unset";
  return (
    <div class="flex items-center gap-2 py-1 text-sm" data-testid="script-variable-row">
      <Pill colour="blue" class="shrink-0">{props.change.scope}</Pill>
      <span class="shrink-0 font-mono text-primary">{props.change.key}</span>
      <Show when={!removed()} fallback={<span class="text-secondary">removed</span>}>
        <span class="text-secondary">=</span>
        <span class="min-w-0 flex-1 truncate font-mono text-primary" title={props.change.value_preview ?? ""}>{props.change.value_preview ?? ""}</span>
      </Show>
      <span class="ml-auto shrink-0 text-muted">{phaseName(props.change.phase)}</span>
    </div>
  );
}

function NoTests() {
  return (
    <EmptyState icon={<ListChecks size={20} />} title="No tests ran" testId="script-tests-empty">
      Add a post-response script in the request's <b>Scripts</b> tab, e.g.{" "}
      <code class="font-mono text-sm">pm.test("Status code is 200", () =&gt; pm.response.to.have.status(200));</code>
    </EmptyState>
  );
}

/** The Test Results sub-tab: phase errors, the tests under a filter, the variables the
 *  scripts changed. Every text from the scripts is shown as text. */
export function ScriptTestsView(props: { report: ScriptReport | null | undefined }) {
  return (
    <Show when={props.report} fallback={<NoTests />}>
      {(report) => <TestsList report={report()} />}
    </Show>
  );
}

function TestsList(props: { report: ScriptReport }) {
  const [filter, setFilter] = createSignal<TestFilter>("all");
  const counts = () => filterCounts(props.report);
  const summary = () => scriptTestCounts(props.report);
  const shown = createMemo(() => props.report.tests.filter((t) => passesFilter(t.status, filter())));
  return (
    <div class="flex h-full min-h-0 flex-col gap-2" data-testid="script-tests">
      <ScriptPhaseErrors report={props.report} />
      <div class="flex shrink-0 flex-wrap items-center gap-1" role="group" aria-label="Show tests" data-testid="script-test-filters">
        <For each={TEST_FILTERS}>
          {(f) => (
            <button
              class="btn btn-sm capitalize"
              classList={{ "!border-accent !text-accent": filter() === f }}
              aria-pressed={filter() === f}
              data-testid={`script-filter-${f}`}
              onClick={() => setFilter(f)}
            >
              {f} ({counts()[f]})
            </button>
          )}
        </For>
        <span class="ml-auto text-sm text-secondary" data-testid="script-tests-summary">
          {summary().passed}/{summary().total} passed
        </span>
      </div>
      <Show
        when={shown().length}
        fallback={
          <p class="flex-1 text-md text-secondary" data-testid="script-tests-none">
            {props.report.tests.length ? "No tests match this filter." : "The scripts ran but did not call pm.test(...)."}
          </p>
        }
      >
        {/* A fresh list per filter, so that no row height measured under another filter is kept. */}
        <Show when={filter()} keyed>
          <MeasuredList items={shown()} estimate={TEST_ROW_PX} overscan={TEST_OVERSCAN} testId="script-test-list" row={(t) => <TestRow test={t} />} />
        </Show>
      </Show>
      <Show when={props.report.variable_changes.length}>
        <VariableChanges report={props.report} />
      </Show>
    </div>
  );
}
