import { createMemo, createSignal, For, Show, type JSX } from "solid-js";
import { createVirtualizer } from "@tanstack/solid-virtual";
import { ChevronDown, ChevronRight } from "lucide-solid";
import { isOpen, scalarText, treeRows, type JsonValue, type TreeRow } from "./json_tree";

const ROW_HEIGHT = 24;
/** Rows built beyond the visible ones, above and below. */
const OVERSCAN = 12;

function valueClass(value: JsonValue): string {
  if (typeof value === "string") return "json-string";
  if (typeof value === "number") return "json-number";
  return "json-atom";
}

/** A virtualised JSON tree: only rows in view (plus a margin) are built. */
export function JsonTreeView(props: {
  value: JsonValue;
  openDepth?: number;
  selectedPath?: string;
  onPick?: (path: string, value: JsonValue) => void;
  actions?: (row: TreeRow) => JSX.Element;
}) {
  const depth = () => props.openDepth ?? 2;
  const [toggled, setToggled] = createSignal<ReadonlySet<string>>(new Set());
  const rows = createMemo(() => treeRows(props.value, depth(), toggled()));
  let scroller!: HTMLDivElement;
  const virtualizer = createVirtualizer({
    get count() {
      return rows().length;
    },
    getScrollElement: () => scroller,
    estimateSize: () => ROW_HEIGHT,
    overscan: OVERSCAN,
  });
  const toggle = (path: string) => {
    const next = new Set(toggled());
    if (next.has(path)) next.delete(path);
    else next.add(path);
    setToggled(next);
  };
  return (
    <div
      class="h-full min-h-0 overflow-auto font-mono text-sm"
      data-testid="json-tree"
      ref={scroller}
    >
      <div class="relative" style={{ height: `${virtualizer.getTotalSize()}px` }}>
        <For each={virtualizer.getVirtualItems()}>
          {(item) => (
            <Show when={rows()[item.index]} keyed>
              {(row) => (
                <TreeRowView
                  row={row}
                  top={item.start}
                  open={isOpen(row, depth(), toggled())}
                  selected={props.selectedPath === row.path}
                  onPick={props.onPick}
                  onToggle={toggle}
                  actions={props.actions}
                />
              )}
            </Show>
          )}
        </For>
      </div>
    </div>
  );
}

function TreeRowView(props: {
  row: TreeRow;
  top: number;
  open: boolean;
  selected: boolean;
  onPick?: (path: string, value: JsonValue) => void;
  onToggle: (path: string) => void;
  actions?: (row: TreeRow) => JSX.Element;
}) {
  const row = props.row;
  const container = row.size !== undefined;
  return (
    <div
      class="group absolute left-0 right-0 flex cursor-pointer items-center gap-1 whitespace-nowrap pr-2 hover:bg-hover"
      classList={{ "bg-[var(--badge-blue-bg)]": props.selected }}
      style={{ top: `${props.top}px`, height: `${ROW_HEIGHT}px`, "padding-left": `${8 + 16 * row.depth}px` }}
      title={row.path}
      data-testid="json-tree-row"
      data-path={row.path}
      onClick={() => props.onPick?.(row.path, row.value)}
    >
      <span class="flex w-4 shrink-0 justify-center text-muted">
        <Show when={container && row.size! > 0}>
          <button
            aria-label={props.open ? "Collapse" : "Expand"}
            onClick={(e) => {
              e.stopPropagation();
              props.onToggle(row.path);
            }}
          >
            <Show when={props.open} fallback={<ChevronRight size={13} />}>
              <ChevronDown size={13} />
            </Show>
          </button>
        </Show>
      </span>
      <Show when={row.label !== undefined}>
        <span class="json-key">{row.label}</span>
        <span class="text-muted">:</span>
      </Show>
      <Show
        when={container}
        fallback={<span class={`truncate ${valueClass(row.value)}`}>{scalarText(row.value)}</span>}
      >
        <span class="text-muted">{row.isArray ? `[ ${row.size} ]` : `{ ${row.size} }`}</span>
      </Show>
      <Show when={props.actions}>
        {/* Shown while the row is hovered or the actions' menu is open; clicks stay here. */}
        <span class="ml-auto hidden group-hover:flex has-[[data-expanded]]:flex" onClick={(e) => e.stopPropagation()}>
          {props.actions!(row)}
        </span>
      </Show>
    </div>
  );
}
