import { createMemo, createSignal, For, Show, type JSX } from "solid-js";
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
  const [scrollTop, setScrollTop] = createSignal(0);
  const [height, setHeight] = createSignal(600);
  const rows = createMemo(() => treeRows(props.value, depth(), toggled()));
  const first = () => Math.max(0, Math.floor(scrollTop() / ROW_HEIGHT) - OVERSCAN);
  const visible = () =>
    rows()
      .slice(first(), first() + Math.ceil(height() / ROW_HEIGHT) + 2 * OVERSCAN)
      .map((row, i) => ({ row, index: first() + i }));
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
      ref={(el) => queueMicrotask(() => setHeight(el.clientHeight || 600))}
      onScroll={(e) => {
        setScrollTop(e.currentTarget.scrollTop);
        setHeight(e.currentTarget.clientHeight);
      }}
    >
      <div class="relative" style={{ height: `${rows().length * ROW_HEIGHT}px` }}>
        <For each={visible()}>
          {({ row, index }) => {
            const container = row.size !== undefined;
            return (
              <div
                class="group absolute left-0 right-0 flex cursor-pointer items-center gap-1 whitespace-nowrap pr-2 hover:bg-hover"
                classList={{ "bg-tertiary": props.selectedPath === row.path }}
                style={{ top: `${index * ROW_HEIGHT}px`, height: `${ROW_HEIGHT}px`, "padding-left": `${8 + 16 * row.depth}px` }}
                title={row.path}
                data-testid="json-tree-row"
                data-path={row.path}
                onClick={() => props.onPick?.(row.path, row.value)}
              >
                <span class="flex w-4 shrink-0 justify-center text-muted">
                  <Show when={container && row.size! > 0}>
                    <button
                      aria-label={isOpen(row, depth(), toggled()) ? "Collapse" : "Expand"}
                      onClick={(e) => {
                        e.stopPropagation();
                        toggle(row.path);
                      }}
                    >
                      <Show when={isOpen(row, depth(), toggled())} fallback={<ChevronRight size={13} />}>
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
                  <span class="ml-auto hidden group-hover:flex">{props.actions!(row)}</span>
                </Show>
              </div>
            );
          }}
        </For>
      </div>
    </div>
  );
}
