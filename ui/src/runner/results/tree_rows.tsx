// The Results tab's rows, one view per kind of item. A view is made once for a row element
// of the virtual list and then shows whichever item of its kind the list gives it: every
// text, title and class follows the item in place, and a part that differs by value (the
// outcome glyph, the chevron) is made once per value and kept.

import { getOwner, Match, runWithOwner, Show, Switch, untrack, type Accessor, type JSX } from "solid-js";
import { Ban, ChevronDown, ChevronRight, CircleCheck, CircleX, TriangleAlert } from "lucide-solid";
import type { DataRunCell, DataRunRow } from "../../gen/commands";
import { durationText, iterationTitle, plural, type RunView } from "../runner_derive";
import { runnerState, selectCell, toggleIteration } from "../runner_store";
import { MethodTag } from "../MethodTag";
import { sizeText } from "./results_forms";
import type { TreeItem } from "./tree_items";

export function OutcomeGlyph(props: { outcome: DataRunCell["outcome"] }) {
  return (
    <Switch fallback={<Ban size={14} class="shrink-0 text-muted" />}>
      <Match when={props.outcome === "pass"}>
        <CircleCheck size={14} class="runner-pass shrink-0" />
      </Match>
      <Match when={props.outcome === "fail"}>
        <CircleX size={14} class="runner-fail shrink-0" />
      </Match>
      <Match when={props.outcome === "error"}>
        <TriangleAlert size={14} class="runner-error shrink-0" />
      </Match>
    </Switch>
  );
}

export const statusTone = (code: number) =>
  code >= 200 && code < 300 ? "runner-tone-lime" : code >= 300 && code < 400 ? "runner-tone-blue" : code >= 400 && code < 500 ? "runner-tone-yellow" : "runner-tone-rose";

type ItemOf<K extends TreeItem["kind"]> = Extract<TreeItem, { kind: K }>;

/** The element for the value `key()` gives, made the first time that value is shown and
 *  kept for the next time, under the owner of the view that asks. */
export function keptBy<V>(key: Accessor<V>, make: (value: V) => JSX.Element): Accessor<JSX.Element> {
  const owner = getOwner();
  const made = new Map<V, JSX.Element>();
  return () => {
    const value = key();
    let element = made.get(value);
    if (element === undefined) {
      element = runWithOwner(owner, () => untrack(() => make(value)));
      made.set(value, element);
    }
    return element;
  };
}

/** An iteration's title and second line, worked out once per row: a row never changes
 *  once it has arrived, and scrolling shows the same rows again and again. */
const iterationLines = new WeakMap<DataRunRow, { title: string; line: string }>();
export function iterationLinesOf(row: DataRunRow): { title: string; line: string } {
  let lines = iterationLines.get(row);
  if (!lines) {
    let passed = 0;
    let failed = 0;
    for (const s of row.steps) {
      if (s.outcome === "pass") passed++;
      else if (s.outcome === "fail" || s.outcome === "error") failed++;
    }
    const line = `${plural(row.steps.length, "request")}${passed ? ` · ${passed} passed` : ""}${failed ? ` · ${failed} failed` : ""} · ${durationText(row.duration_ms)}`;
    lines = { title: iterationTitle(row), line };
    iterationLines.set(row, lines);
  }
  return lines;
}

export function IterationRow(props: { item: Accessor<ItemOf<"iteration">> }) {
  const row = () => props.item().row;
  const lines = () => iterationLinesOf(row());
  const chevron = keptBy(
    () => props.item().collapsed,
    (collapsed) => (collapsed ? <ChevronRight size={14} /> : <ChevronDown size={14} />),
  );
  const glyph = keptBy(() => row().outcome, (outcome) => <OutcomeGlyph outcome={outcome} />);
  return (
    <button
      class="flex h-full w-full items-center gap-2 border-b border-subtle bg-panel px-3 text-left text-md hover:bg-hover"
      aria-expanded={!props.item().collapsed}
      onClick={() => toggleIteration(row().index)}
      data-testid="run-result-iteration"
    >
      {chevron()}
      {glyph()}
      <span class="font-semibold text-primary">{lines().title}</span>
      <span class="text-sm text-secondary">{lines().line}</span>
    </button>
  );
}

export function StepRow(props: { item: Accessor<ItemOf<"step">>; run: RunView }) {
  const step = () => props.item().step;
  const column = () => props.run.columns[step().column];
  const selected = () => runnerState.selected?.row === props.item().row.index && runnerState.selected?.step === props.item().stepIndex;
  const glyph = keptBy(() => step().outcome, (outcome) => <OutcomeGlyph outcome={outcome} />);
  return (
    <button
      class="flex h-full w-full items-center gap-2 border-b border-subtle pl-8 pr-3 text-left text-md hover:bg-hover"
      classList={{ "shadow-[inset_3px_0_0_var(--accent-primary)] bg-tertiary": selected() }}
      title="Show request and response"
      onClick={() => void selectCell(props.item().row.index, props.item().stepIndex)}
      data-testid="run-result-step"
    >
      {glyph()}
      <MethodTag method={column()?.method ?? ""} />
      <span class="shrink-0 text-primary">{column()?.name ?? "Request"}</span>
      <Show when={step().next_request}>
        {(next) => (
          <span class="shrink-0 rounded-full border border-subtle px-1.5 text-xs text-secondary" title="pm.execution.setNextRequest">
            {next().target === null ? "→ end iteration" : `→ ${next().target}`}
          </span>
        )}
      </Show>
      <span class="min-w-0 flex-1 truncate font-mono text-sm text-muted" title={step().url}>{step().url}</span>
      <Show
        when={step().status_code > 0}
        fallback={
          <span class={`shrink-0 rounded-full px-1.5 text-xs ${step().outcome === "skipped" ? "border border-subtle text-secondary" : "runner-tone-rose"}`}>
            {step().outcome === "skipped" ? "Skipped" : "No response"}
          </span>
        }
      >
        <span class={`shrink-0 rounded-full px-1.5 font-mono text-xs ${statusTone(step().status_code)}`}>{step().status_code}</span>
      </Show>
      <span class="w-16 shrink-0 text-right text-sm text-secondary">{durationText(step().duration_ms)}</span>
      <span class="w-16 shrink-0 text-right text-sm text-secondary">{step().status_code > 0 ? sizeText(step().size_bytes) : "—"}</span>
    </button>
  );
}

const TEST_TONES = { passed: "runner-tone-lime", failed: "runner-tone-rose" } as Record<string, string>;
const TEST_LABELS = { passed: "PASS", failed: "FAIL" } as Record<string, string>;

export function TestRow(props: { item: Accessor<ItemOf<"test">> }) {
  const test = () => props.item().test;
  return (
    <div class="flex h-full items-center gap-2 pl-16 pr-3 text-sm" data-testid="run-result-test">
      <span class={`rounded-full px-1.5 text-[10px] font-semibold ${TEST_TONES[test().status] ?? "border border-subtle text-secondary"}`}>{TEST_LABELS[test().status] ?? "SKIP"}</span>
      <span class="truncate text-primary">
        {test().name}
        <Show when={test().error}>
          <span class="text-error">{` · ${test().error}`}</span>
        </Show>
      </span>
    </div>
  );
}

export function NoteRow(props: { item: Accessor<ItemOf<"note">> }) {
  return (
    <div
      class="flex h-full items-center truncate pl-16 pr-3 text-sm"
      classList={{ "text-error": props.item().tone === "error", "text-muted": props.item().tone === "muted" }}
      data-testid="run-result-note"
    >
      {props.item().text}
    </div>
  );
}
