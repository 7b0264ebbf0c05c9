// The Results tab: filter chips with counts, the search, expand and collapse, and one
// virtual list of iterations, steps, tests and notes with fixed heights, whose row elements
// are kept and shown again as it scrolls.

import { createEffect, createMemo, createRoot, createSignal, For, getOwner, onCleanup, Show, untrack, type Accessor, type JSX } from "solid-js";
import type { RunnerFilter, RunView } from "../runner_derive";
import { collapseAll, plainRows, runnerState, runRunning, setRunnerState } from "../runner_store";
import { LINK_BUTTON } from "../runner_classes";
import { ItemOffsets } from "./item_offsets";
import { RowPool, type PooledRow } from "./row_pool";
import { DrawnRange, followScrollView } from "./scroll_view";
import { growingOutcomeCounts, ITEM_HEIGHTS, treeItemsOf, type TreeItem, type TreeItemList } from "./tree_items";
import { IterationRow, NoteRow, StepRow, TestRow } from "./tree_rows";

/** Items drawn above and below the view. */
const TREE_OVERSCAN = 20;

const FILTERS: { filter: RunnerFilter; label: string }[] = [
  { filter: "all", label: "All" },
  { filter: "passed", label: "Passed" },
  { filter: "failed", label: "Failed" },
  { filter: "skipped", label: "Skipped" },
];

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
  const offsets = new ItemOffsets<TreeItemList>((list, index) => list.heightAt(index));
  const totalHeight = createMemo(() => {
    offsets.update(items());
    return offsets.total;
  }, undefined, { equals: false });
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
        <TreeBody run={props.run} items={items} offsets={offsets} totalHeight={totalHeight} />
      </Show>
    </div>
  );
}


type TreeRowElement = PooledRow<TreeItem["kind"]>;

/** The scrolled list: one row element per item in view (and a margin), placed by the pool. */
function TreeBody(props: { run: RunView; items: Accessor<TreeItemList>; offsets: ItemOffsets<TreeItemList>; totalHeight: Accessor<number> }) {
  const owner = getOwner();
  const [view, setView] = createSignal({ top: 0, height: 0 });
  let body!: HTMLDivElement;
  const makeRow = (kind: TreeItem["kind"], index: number): TreeRowElement =>
    createRoot((dispose) => {
      const [item, setItem] = createSignal(props.items().at(index));
      const content: JSX.Element =
        kind === "iteration" ? (
          <IterationRow item={item as Accessor<Extract<TreeItem, { kind: "iteration" }>>} />
        ) : kind === "step" ? (
          <StepRow item={item as Accessor<Extract<TreeItem, { kind: "step" }>>} run={props.run} />
        ) : kind === "test" ? (
          <TestRow item={item as Accessor<Extract<TreeItem, { kind: "test" }>>} />
        ) : (
          <NoteRow item={item as Accessor<Extract<TreeItem, { kind: "note" }>>} />
        );
      const node = (
        <div class="runner-virtual-row absolute left-0 top-0 w-full" style={{ height: `${ITEM_HEIGHTS[kind]}px` }}>
          {content}
        </div>
      ) as HTMLElement;
      let top = -1;
      const place = (at: number) => {
        const start = props.offsets.start(at);
        if (start !== top) {
          top = start;
          node.style.top = `${start}px`;
        }
      };
      place(index);
      return {
        node,
        kind,
        index,
        show(at: number) {
          setItem(() => props.items().at(at));
          place(at);
        },
        shows: (at: number) => props.items().holds(at, item()),
        dispose,
      };
    }, owner);
  const pool = new RowPool<TreeItem["kind"]>(
    { get firstChild() { return body.firstChild; }, insertBefore: (n, b) => body.insertBefore(n, b), removeChild: (n) => body.removeChild(n) },
    (index) => props.items().kindAt(index),
    makeRow,
  );
  onCleanup(() => pool.dispose());
  const [margin, askMargin] = createSignal(0);
  const drawn = new DrawnRange(() => askMargin((n) => n + 1));
  onCleanup(() => drawn.dispose());
  createEffect(() => {
    props.totalHeight();
    void margin();
    const { top, height } = view();
    const [first, end] = drawn.pick(props.offsets.range(top, height, 0), props.offsets.range(top, height, TREE_OVERSCAN));
    untrack(() => pool.place(first, end, props.offsets.length, document.activeElement));
  });
  const watch = (el: HTMLDivElement) => followScrollView(el, setView);
  return (
    <div ref={watch} class="min-h-0 flex-1 overflow-auto">
      <div ref={body} class="relative w-full" style={{ height: `${props.totalHeight()}px` }} />
    </div>
  );
}
