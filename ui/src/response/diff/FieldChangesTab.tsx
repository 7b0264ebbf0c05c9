// The changed JSON fields: a filter by path, the counts, and a virtual list of rows
// each with a one-click Ignore.

import { createMemo, For, Show } from "solid-js";
import { createVirtualizer } from "@tanstack/solid-virtual";
import { EyeOff } from "lucide-solid";
import type { BodyDiff } from "../../gen/commands";
import { ChangeBadge } from "./ChangeBadge";
import { fieldCountsLine } from "./diff_texts";

const ROW_HEIGHT = 30;
const OVERSCAN = 12;

export function FieldChangesTab(props: { body: BodyDiff; filter: string; onFilter: (text: string) => void; onIgnore: (path: string) => void }) {
  const shown = createMemo(() => {
    const q = props.filter.toLowerCase();
    return q ? props.body.changes.filter((c) => c.path.toLowerCase().includes(q)) : props.body.changes;
  });
  let scroller!: HTMLDivElement;
  const virtualizer = createVirtualizer({
    get count() {
      return shown().length;
    },
    getScrollElement: () => scroller,
    estimateSize: () => ROW_HEIGHT,
    overscan: OVERSCAN,
  });
  return (
    <div class="flex min-h-0 flex-1 flex-col gap-2" data-testid="diff-fields">
      <div class="flex items-center gap-3">
        <input
          class="field !h-8 w-72 text-md"
          placeholder="Filter by path…"
          aria-label="Filter field changes"
          spellcheck={false}
          value={props.filter}
          onInput={(e) => props.onFilter(e.currentTarget.value)}
        />
        <span class="text-sm text-secondary" data-testid="diff-field-counts">
          {fieldCountsLine(props.body)}
        </span>
      </div>
      <div ref={scroller} class="min-h-0 flex-1 overflow-auto rounded-xl border border-subtle">
        <Show
          when={shown().length}
          fallback={
            <p class="p-4 text-md text-secondary">{props.body.changes_total === 0 ? "No field differences." : "No change matches this filter."}</p>
          }
        >
          <div class="relative" style={{ height: `${virtualizer.getTotalSize()}px` }}>
            <For each={virtualizer.getVirtualItems()}>
              {(item) => (
                <Show when={shown()[item.index]} keyed>
                  {(change) => (
                    <div
                      class="group absolute inset-x-0 flex items-center gap-2 border-b border-subtle px-3 font-mono text-sm"
                      style={{ top: `${item.start}px`, height: `${ROW_HEIGHT}px` }}
                      data-testid="diff-field-row"
                    >
                      <ChangeBadge kind={change.kind} />
                      <span class="w-[30%] shrink-0 truncate text-primary" title={change.path} data-testid="diff-field-path">
                        {change.path}
                      </span>
                      <span class="min-w-0 flex-1 truncate text-[var(--badge-rose-text)]" title={change.left ?? "—"}>
                        {change.left ?? "—"}
                      </span>
                      <span class="shrink-0 text-muted">→</span>
                      <span class="min-w-0 flex-1 truncate text-[var(--badge-lime-text)]" title={change.right ?? "—"}>
                        {change.right ?? "—"}
                      </span>
                      <button
                        class="btn btn-sm shrink-0 opacity-0 focus:opacity-100 group-hover:opacity-100"
                        title={`Ignore ${change.path}`}
                        onClick={() => props.onIgnore(change.path)}
                      >
                        <EyeOff size={12} /> Ignore
                      </button>
                    </div>
                  )}
                </Show>
              )}
            </For>
          </div>
        </Show>
      </div>
    </div>
  );
}
