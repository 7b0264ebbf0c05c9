import { createEffect, createMemo, createSignal, For, on, onCleanup, onMount, Show } from "solid-js";
import { ChevronDown, ChevronRight } from "lucide-solid";
import type { ViewSearchMatch } from "../../gen/commands";
import { fetchBytes } from "../raw_bytes";
import { lineToRow, type Fold } from "./folds";
import { ROW_HEIGHT, rowTop, scrollGeometry, scrollTopForRow } from "./geometry";
import { lineSegments, matchesByLine } from "./highlights";
import { cacheKey, PAGE_ROWS, PageCache } from "./page_cache";
import { decodeRowBlock, type ViewRow } from "./row_block";

/** What the view asks of its line area: scroll to a line once the folds have settled. */
export interface LineAreaHandle {
  scrollToLine(line: number, folds: readonly Fold[]): void;
  scrollToTop(): void;
}

/** The scrolling, paged line area of one view: only the rendered rows exist, fetched in
 *  pages of raw row blocks and held in a bounded page cache. */
export function LineArea(props: {
  viewId: string;
  lineCount: number;
  rows: number;
  folds: readonly Fold[];
  collapsed: ReadonlyMap<number, number>;
  matches: readonly ViewSearchMatch[];
  currentMatch: number;
  emptyText: string;
  onToggleFold: (start: number, end: number) => void;
  onPageError: (message: string | null) => void;
  ref: (handle: LineAreaHandle) => void;
}) {
  let scroller!: HTMLDivElement;
  const [scrollTop, setScrollTop] = createSignal(0);
  const [viewport, setViewport] = createSignal(400);
  const [loaded, setLoaded] = createSignal(0);
  const cache = new PageCache();
  const geometry = createMemo(() => scrollGeometry(props.rows, scrollTop(), viewport()));
  const key = createMemo(() => cacheKey(props.viewId, props.folds.map((f) => f.start)));

  const fetchPage = async (page: number, forKey: string) => {
    const reply = await fetchBytes("read_response_lines", {
      viewId: props.viewId,
      startRow: page * PAGE_ROWS,
      rowCount: PAGE_ROWS,
      folded: props.folds.map((f) => f.start),
    });
    // A block that does not decode is a failed fetch like any other.
    const decoded = reply.ok ? decodeRowBlock(reply.bytes) : { ok: false as const, message: reply.message };
    if (!decoded.ok) {
      if (cache.fail(forKey, page)) props.onPageError(decoded.message);
      return;
    }
    if (cache.store(forKey, page, decoded.rows, Math.floor(geometry().first / PAGE_ROWS))) setLoaded((n) => n + 1);
  };

  createEffect(() => {
    const g = geometry();
    const k = key();
    if (cache.setKey(k)) {
      props.onPageError(null);
      setLoaded((n) => n + 1);
    }
    if (props.rows === 0) return;
    for (const page of cache.claimMissing(g.first, g.last)) void fetchPage(page, k);
  });

  const rendered = createMemo(() => {
    const g = geometry();
    const out: number[] = [];
    for (let r = g.first; r <= g.last; r++) out.push(r);
    return out;
  });
  const rowAt = (r: number): ViewRow | undefined => {
    loaded();
    return cache.row(r);
  };
  const marks = createMemo(() => matchesByLine(props.matches));
  const gutter = () => `calc(${String(props.lineCount).length + 1}ch + 22px)`;
  const empty = () => props.rows === 0 || (props.lineCount === 1 && rowAt(0)?.text === "");

  onMount(() => {
    const observer = new ResizeObserver(() => setViewport(scroller.clientHeight || 400));
    observer.observe(scroller);
    onCleanup(() => observer.disconnect());
    props.ref({
      scrollToLine(line, folds) {
        // The inner height follows the new folds on the next frame; scroll after it.
        requestAnimationFrame(() => {
          const rows = Math.max(0, props.rows);
          const g = scrollGeometry(rows, 0, viewport());
          scroller.scrollTop = scrollTopForRow(lineToRow(line, folds), viewport(), g.scale);
          setScrollTop(scroller.scrollTop);
        });
      },
      scrollToTop() {
        scroller.scrollTop = 0;
        setScrollTop(0);
      },
    });
  });
  createEffect(on(() => props.viewId, () => scroller && (scroller.scrollTop = 0), { defer: true }));

  return (
    <div
      ref={scroller}
      class="relative min-h-0 flex-1 overflow-auto rounded-xl border border-subtle bg-panel font-mono text-code"
      data-testid="body-lines"
      onScroll={() => setScrollTop(scroller.scrollTop)}
    >
      <Show
        when={!empty()}
        fallback={<p class="p-3 font-sans text-md text-secondary" data-testid="body-view-empty">{props.emptyText}</p>}
      >
        <div class="relative min-w-full" style={{ height: `${geometry().height}px` }}>
          <For each={rendered()}>
            {(r) => {
              const row = () => rowAt(r);
              return (
                <div
                  class="absolute left-0 flex min-w-full whitespace-pre"
                  style={{ top: `${rowTop(r, scrollTop(), geometry())}px`, height: `${ROW_HEIGHT}px`, "line-height": `${ROW_HEIGHT}px` }}
                  data-line={row()?.line}
                >
                  <Show when={row()} fallback={<span class="body-line-gutter" style={{ width: gutter() }} />}>
                    {(loadedRow) => (
                      <LineRow
                        row={loadedRow()}
                        gutter={gutter()}
                        collapsedEnd={props.collapsed.get(loadedRow().line)}
                        marks={marks().get(loadedRow().line) ?? []}
                        currentMatch={props.currentMatch}
                        onToggleFold={props.onToggleFold}
                      />
                    )}
                  </Show>
                </div>
              );
            }}
          </For>
        </div>
      </Show>
    </div>
  );
}

function LineRow(props: {
  row: ViewRow;
  gutter: string;
  collapsedEnd: number | undefined;
  marks: { start: number; end: number; index: number }[];
  currentMatch: number;
  onToggleFold: (start: number, end: number) => void;
}) {
  const foldEnd = () => props.row.foldEnd;
  const collapsed = () => props.collapsedEnd !== undefined;
  const toggle = (e: MouseEvent) => {
    e.stopPropagation();
    props.onToggleFold(props.row.line, foldEnd()!);
  };
  return (
    <>
      <span class="body-line-gutter" style={{ width: props.gutter }}>
        <span class="select-none text-muted">{props.row.line + 1}</span>
        <Show when={foldEnd() !== null}>
          <button
            class="fold-toggle"
            title={collapsed() ? "Expand" : "Collapse"}
            aria-label={collapsed() ? "Expand" : "Collapse"}
            data-testid={`fold-${props.row.line}`}
            onClick={toggle}
          >
            {collapsed() ? <ChevronRight size={12} /> : <ChevronDown size={12} />}
          </button>
        </Show>
      </span>
      <span class="pl-2 pr-4">
        <For each={lineSegments(props.row.text || " ", props.marks)}>
          {(seg) =>
            seg.match < 0 ? (
              seg.text
            ) : (
              <mark class="search-hit" data-current={seg.match === props.currentMatch ? "" : undefined}>
                {seg.text}
              </mark>
            )
          }
        </For>
        <Show when={collapsed()}>
          <button class="fold-more" title="Expand" onClick={toggle} data-testid={`fold-more-${props.row.line}`}>
            … {(foldEnd()! - props.row.line).toLocaleString()} lines
          </button>
        </Show>
        <Show when={props.row.cut}>
          <span class="pill pill-yellow ml-2" title="Only the first 16 KB of this line are shown">
            line cut at 16 KB
          </span>
        </Show>
      </span>
    </>
  );
}
