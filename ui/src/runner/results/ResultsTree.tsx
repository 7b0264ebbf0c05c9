// The Results tab: filter chips with counts, the search, expand and collapse, and one
// virtual list of iterations, steps, tests and notes with fixed heights.

import { createMemo, createSignal, For, Match, onCleanup, Show, Switch } from "solid-js";
import { Ban, ChevronDown, ChevronRight, CircleCheck, CircleX, TriangleAlert } from "lucide-solid";
import type { DataRunCell } from "../../gen/commands";
import { durationText, iterationTitle, plural, type RunnerFilter, type RunView } from "../runner_derive";
import { collapseAll, plainRows, runnerState, runRunning, selectCell, setRunnerState, toggleIteration } from "../runner_store";
import { LINK_BUTTON } from "../runner_classes";
import { MethodTag } from "../MethodTag";
import { sizeText } from "./results_forms";
import { ItemOffsets } from "./item_offsets";
import { growingOutcomeCounts, ITEM_HEIGHTS, treeItemsOf, type TreeItem } from "./tree_items";

/** Items drawn above and below the view. */
const TREE_OVERSCAN = 6;

const FILTERS: { filter: RunnerFilter; label: string }[] = [
  { filter: "all", label: "All" },
  { filter: "passed", label: "Passed" },
  { filter: "failed", label: "Failed" },
  { filter: "skipped", label: "Skipped" },
];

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

export function ResultsTree(props: { run: RunView }) {
  // Both grow with the rows as batches arrive: the same list, extended, hence no equality check.
  const items = createMemo(
    () => {
      const rows = plainRows(props.run);
      return treeItemsOf(rows).update(rows, props.run.columns, runnerState.filter, runnerState.search, runnerState.collapsed);
    },
    undefined,
    { equals: false },
  );
  const outcomes = growingOutcomeCounts();
  const counts = createMemo(() => ({ ...outcomes.update(plainRows(props.run)) }));
  // Where each item starts: a batch lays out only its own items; a new list (filter,
  // search, collapsed iterations) is laid out again.
  const offsets = new ItemOffsets<TreeItem>((item) => ITEM_HEIGHTS[item.kind]);
  const totalHeight = createMemo(() => {
    offsets.update(items());
    return offsets.total;
  }, undefined, { equals: false });
  /** Where an item starts, read after the list is laid out. */
  const startOf = (index: number) => {
    totalHeight();
    return offsets.start(index);
  };
  const [view, setView] = createSignal({ top: 0, height: 0 });
  const shown = createMemo(
    () => {
      totalHeight();
      const [first, end] = offsets.range(view().top, view().height, TREE_OVERSCAN);
      return Array.from({ length: end - first }, (_, i) => first + i);
    },
    [],
    { equals: (a, b) => a.length === b.length && a[0] === b[0] },
  );
  const watch = (scroller: HTMLDivElement) => {
    const read = () => setView({ top: scroller.scrollTop, height: scroller.clientHeight });
    scroller.addEventListener("scroll", read, { passive: true });
    const resized = new ResizeObserver(read);
    resized.observe(scroller);
    onCleanup(() => {
      scroller.removeEventListener("scroll", read);
      resized.disconnect();
    });
  };
  const empty = () => (props.run.rowCount === 0 ? (runRunning() ? "Waiting for the first iteration…" : "Nothing ran.") : "No requests match.");
  return (
    <div class="flex h-full min-h-0 flex-col" data-testid="run-results-tree">
      <div class="flex flex-wrap items-center gap-2 border-b border-subtle px-3 py-2">
        <For each={FILTERS}>
          {(f) => (
            <button
              class="rounded-full border px-2 py-0.5 text-xs"
              classList={{ "border-accent bg-accent text-white": runnerState.filter === f.filter, "border-subtle text-secondary hover:bg-hover": runnerState.filter !== f.filter }}
              aria-pressed={runnerState.filter === f.filter}
              onClick={() => setRunnerState("filter", f.filter)}
            >
              {`${f.label} (${counts()[f.filter]})`}
            </button>
          )}
        </For>
        <input
          class="field !h-7 min-w-40 flex-1 text-sm"
          placeholder="Search requests, URLs, tests"
          aria-label="Search results"
          value={runnerState.search}
          onInput={(e) => setRunnerState("search", e.currentTarget.value)}
        />
        <button class={`${LINK_BUTTON} text-sm`} onClick={() => collapseAll(false)}>Expand all</button>
        <button class={`${LINK_BUTTON} text-sm`} onClick={() => collapseAll(true)}>Collapse all</button>
      </div>
      <Show when={items().length > 0} fallback={<p class="p-4 text-md text-secondary" data-testid="run-results-empty">{empty()}</p>}>
        <div ref={watch} class="min-h-0 flex-1 overflow-auto">
          <div class="relative w-full" style={{ height: `${totalHeight()}px` }}>
            <For each={shown()}>
              {(index) => (
                <Show when={items()[index]} keyed>
                  {(item) => (
                    <div class="runner-virtual-row absolute left-0 top-0 w-full" style={{ height: `${ITEM_HEIGHTS[item.kind]}px`, transform: `translateY(${startOf(index)}px)` }}>
                      <TreeRow item={item} run={props.run} />
                    </div>
                  )}
                </Show>
              )}
            </For>
          </div>
        </div>
      </Show>
    </div>
  );
}

function TreeRow(props: { item: TreeItem; run: RunView }) {
  const item = props.item;
  if (item.kind === "iteration") {
    const steps = item.row.steps;
    const passed = steps.filter((s) => s.outcome === "pass").length;
    const failed = steps.filter((s) => s.outcome === "fail" || s.outcome === "error").length;
    const line = `${plural(steps.length, "request")}${passed ? ` · ${passed} passed` : ""}${failed ? ` · ${failed} failed` : ""} · ${durationText(item.row.duration_ms)}`;
    return (
      <button
        class="flex h-full w-full items-center gap-2 border-b border-subtle bg-panel px-3 text-left text-md hover:bg-hover"
        aria-expanded={!item.collapsed}
        onClick={() => toggleIteration(item.row.index)}
        data-testid="run-result-iteration"
      >
        {item.collapsed ? <ChevronRight size={14} /> : <ChevronDown size={14} />}
        <OutcomeGlyph outcome={item.row.outcome} />
        <span class="font-semibold text-primary">{iterationTitle(item.row)}</span>
        <span class="text-sm text-secondary">{line}</span>
      </button>
    );
  }
  if (item.kind === "step") {
    const step = item.step;
    const column = props.run.columns[step.column];
    const selected = () => runnerState.selected?.row === item.row.index && runnerState.selected?.step === item.stepIndex;
    const next = step.next_request;
    return (
      <button
        class="flex h-full w-full items-center gap-2 border-b border-subtle pl-8 pr-3 text-left text-md hover:bg-hover"
        classList={{ "shadow-[inset_3px_0_0_var(--accent-primary)] bg-tertiary": selected() }}
        title="Show request and response"
        onClick={() => void selectCell(item.row.index, item.stepIndex)}
        data-testid="run-result-step"
      >
        <OutcomeGlyph outcome={step.outcome} />
        <MethodTag method={column?.method ?? ""} />
        <span class="shrink-0 text-primary">{column?.name ?? "Request"}</span>
        <Show when={next}>
          <span class="shrink-0 rounded-full border border-subtle px-1.5 text-xs text-secondary" title="pm.execution.setNextRequest">
            {next!.target === null ? "→ end iteration" : `→ ${next!.target}`}
          </span>
        </Show>
        <span class="min-w-0 flex-1 truncate font-mono text-sm text-muted" title={step.url}>{step.url}</span>
        <Show
          when={step.status_code > 0}
          fallback={
            <span class={`shrink-0 rounded-full px-1.5 text-xs ${step.outcome === "skipped" ? "border border-subtle text-secondary" : "runner-tone-rose"}`}>
              {step.outcome === "skipped" ? "Skipped" : "No response"}
            </span>
          }
        >
          <span class={`shrink-0 rounded-full px-1.5 font-mono text-xs ${statusTone(step.status_code)}`}>{step.status_code}</span>
        </Show>
        <span class="w-16 shrink-0 text-right text-sm text-secondary">{durationText(step.duration_ms)}</span>
        <span class="w-16 shrink-0 text-right text-sm text-secondary">{step.status_code > 0 ? sizeText(step.size_bytes) : "—"}</span>
      </button>
    );
  }
  if (item.kind === "test") {
    const t = item.test;
    const tone = t.status === "passed" ? "runner-tone-lime" : t.status === "failed" ? "runner-tone-rose" : "border border-subtle text-secondary";
    return (
      <div class="flex h-full items-center gap-2 pl-16 pr-3 text-sm" data-testid="run-result-test">
        <span class={`rounded-full px-1.5 text-[10px] font-semibold ${tone}`}>{t.status === "passed" ? "PASS" : t.status === "failed" ? "FAIL" : "SKIP"}</span>
        <span class="truncate text-primary">
          {t.name}
          <Show when={t.error}>
            <span class="text-error">{` · ${t.error}`}</span>
          </Show>
        </span>
      </div>
    );
  }
  return (
    <div class="flex h-full items-center truncate pl-16 pr-3 text-sm" classList={{ "text-error": item.tone === "error", "text-muted": item.tone === "muted" }} data-testid="run-result-note">
      {item.text}
    </div>
  );
}
