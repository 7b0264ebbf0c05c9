import { batch, createEffect, createMemo, createSignal, on, onMount, Show } from "solid-js";
import { CaseSensitive, ChevronsUpDown, Regex, X } from "lucide-solid";
import { commands, type JsonPathViewResult, type ResponseViewInfo, type ViewSearchResult } from "../../gen/commands";
import { formatBytes } from "../../lib/format";
import { Pill } from "../../ui/Pill";
import { Spinner } from "../../ui/Spinner";
import { asCoreError } from "../../workbench/types";
import { effectiveFolds, foldsHiding, visibleRowCount } from "./folds";
import { LineArea, type LineAreaHandle } from "./LineArea";

const KIND_LABEL: Record<string, string> = { json: "JSON", xml: "XML", text: "Text" };

/** A response body of any size: the engine formats and indexes it once; this view holds
 *  only the rows on screen, with folds, search and (for JSON) a JSONPath filter. */
export function ResponseBodyView(props: { executionId: string; onOpenFailed: (message: string) => void }) {
  const [base, setBase] = createSignal<ResponseViewInfo | null>(null);
  const [filter, setFilter] = createSignal<JsonPathViewResult | null>(null);
  const [collapsed, setCollapsed] = createSignal<ReadonlyMap<number, number>>(new Map());
  const [pageError, setPageError] = createSignal<string | null>(null);
  const [query, setQuery] = createSignal("");
  const [matchCase, setMatchCase] = createSignal(false);
  const [isRegex, setIsRegex] = createSignal(false);
  const [search, setSearch] = createSignal<ViewSearchResult | null>(null);
  const [searchError, setSearchError] = createSignal<string | null>(null);
  const [searching, setSearching] = createSignal(false);
  const [current, setCurrent] = createSignal(0);
  const [expr, setExpr] = createSignal("");
  const [exprError, setExprError] = createSignal<string | null>(null);
  const [running, setRunning] = createSignal(false);
  let lastKey = "";
  let searchCall = 0;
  let filterCall = 0;
  let area: LineAreaHandle | undefined;
  let searchField!: HTMLInputElement;

  const view = () => filter()?.view ?? base();
  const folds = createMemo(() => effectiveFolds(collapsed()));
  const rows = () => visibleRowCount(view()?.line_count ?? 0, folds());

  onMount(async () => {
    const reply = await commands.openResponseView(props.executionId);
    if (reply.status === "error") props.onOpenFailed(asCoreError(reply.error).message);
    else setBase(reply.data);
  });

  const clearSearch = () => {
    searchCall++;
    lastKey = "";
    batch(() => {
      setSearch(null);
      setSearchError(null);
      setSearching(false);
      setCurrent(0);
    });
  };
  createEffect(on(() => view()?.view_id, clearSearch, { defer: true }));

  const goToMatch = (index: number) => {
    const m = search()?.matches[index];
    if (!m) return;
    const opening = foldsHiding(m.line, collapsed());
    if (opening.length) {
      const next = new Map(collapsed());
      for (const start of opening) next.delete(start);
      setCollapsed(next);
    }
    setCurrent(index);
    area?.scrollToLine(m.line, folds());
  };

  const runSearch = async (step: 1 | -1) => {
    const v = view();
    if (!v) return;
    const key = JSON.stringify([v.view_id, query(), matchCase(), isRegex()]);
    const known = search();
    if (key === lastKey && known) {
      const n = known.matches.length;
      if (n) goToMatch((current() + step + n) % n);
      return;
    }
    if (!query()) {
      clearSearch();
      return;
    }
    const call = ++searchCall;
    lastKey = key;
    setSearching(true);
    const reply = await commands.searchResponseBody(v.view_id, query(), isRegex(), matchCase());
    if (call !== searchCall) return;
    setSearching(false);
    if (reply.status === "error") {
      lastKey = "";
      setSearch(null);
      setSearchError(asCoreError(reply.error).message);
      return;
    }
    batch(() => {
      setSearchError(null);
      setSearch(reply.data);
      setCurrent(0);
    });
    if (reply.data.matches.length) goToMatch(0);
  };

  const removeFilter = () => {
    filterCall++;
    batch(() => {
      setFilter(null);
      setExprError(null);
      setRunning(false);
      setCollapsed(new Map());
    });
    clearSearch();
    area?.scrollToTop();
  };

  const runFilter = async () => {
    const b = base();
    if (!b) return;
    const text = expr().trim();
    if (!text) {
      removeFilter();
      return;
    }
    const call = ++filterCall;
    setRunning(true);
    const reply = await commands.queryResponseJsonpath(b.view_id, text);
    if (call !== filterCall) return;
    setRunning(false);
    if (reply.status === "error") {
      setExprError(asCoreError(reply.error).message);
      return;
    }
    batch(() => {
      setExprError(null);
      setFilter(reply.data);
      setCollapsed(new Map());
    });
    clearSearch();
    area?.scrollToTop();
  };

  const toggleFold = (start: number, end: number) => {
    const next = new Map(collapsed());
    if (next.has(start)) next.delete(start);
    else next.set(start, end);
    setCollapsed(next);
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "f") {
      e.preventDefault();
      e.stopPropagation();
      searchField.focus();
      searchField.select();
    }
  };

  const counter = () => {
    const r = search();
    if (!r) return "";
    if (r.total === 0) return "0";
    return `${current() + 1}/${r.total.toLocaleString()}${r.truncated ? "+" : ""}`;
  };

  return (
    <Show
      when={view()}
      fallback={
        <div class="flex h-full items-center justify-center gap-2 text-md text-secondary" data-testid="body-view-opening">
          <Spinner /> Formatting and indexing the response…
        </div>
      }
    >
      {(v) => (
        <div class="flex h-full min-h-0 flex-col gap-2 outline-none" tabIndex={-1} onKeyDown={onKeyDown} data-testid="body-view">
          <div class="flex shrink-0 flex-wrap items-center gap-2">
            <div class="field flex min-w-[220px] flex-1 items-center gap-1 !pr-1" classList={{ "!border-[var(--text-error)]": !!searchError() }} title={searchError() ?? undefined}>
              <input
                ref={searchField}
                class="min-w-0 flex-1 bg-transparent text-sm outline-none"
                placeholder="Search (Ctrl+F) — Enter: next, Shift+Enter: previous"
                value={query()}
                data-testid="body-search"
                aria-invalid={!!searchError()}
                onInput={(e) => setQuery(e.currentTarget.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter") {
                    e.preventDefault();
                    void runSearch(e.shiftKey ? -1 : 1);
                  } else if (e.key === "Escape") {
                    setQuery("");
                    clearSearch();
                  }
                }}
              />
              <span class="shrink-0 font-mono text-xs text-secondary" data-testid="search-counter">
                <Show when={searching()} fallback={counter()}>
                  <Spinner size={12} />
                </Show>
              </span>
              <button class="icon-btn !h-6 !w-6" classList={{ "bg-tertiary text-accent": matchCase() }} title="Match case" aria-pressed={matchCase()} onClick={() => setMatchCase(!matchCase())}>
                <CaseSensitive size={14} />
              </button>
              <button class="icon-btn !h-6 !w-6" classList={{ "bg-tertiary text-accent": isRegex() }} title="Regular expression" aria-pressed={isRegex()} onClick={() => setIsRegex(!isRegex())}>
                <Regex size={14} />
              </button>
            </div>
            <Show when={base()?.kind === "json"}>
              <div class="field flex min-w-[220px] flex-1 items-center gap-1" classList={{ "!border-[var(--text-error)]": !!exprError() }} title={exprError() ?? undefined}>
                <input
                  class="min-w-0 flex-1 bg-transparent font-mono text-sm outline-none"
                  placeholder="JSONPath filter, e.g. $.records[0:3].email — Enter to run"
                  value={expr()}
                  data-testid="jsonpath-field"
                  aria-invalid={!!exprError()}
                  onInput={(e) => setExpr(e.currentTarget.value)}
                  onKeyDown={(e) => {
                    if (e.key === "Enter") {
                      e.preventDefault();
                      void runFilter();
                    } else if (e.key === "Escape") {
                      setExpr("");
                      removeFilter();
                    }
                  }}
                />
                <Show when={running()}>
                  <Spinner size={12} />
                </Show>
              </div>
            </Show>
            <Show when={collapsed().size > 0}>
              <button class="btn btn-sm" title="Expand all folds" onClick={() => setCollapsed(new Map())} data-testid="expand-all">
                <ChevronsUpDown size={13} /> Expand all
              </button>
            </Show>
          </div>
          <Show when={exprError()}>
            <div class="flex shrink-0 items-start gap-2 text-sm" data-testid="jsonpath-error">
              <Pill colour="rose">JSONPath</Pill>
              <span class="text-error">{exprError()}</span>
            </div>
          </Show>
          <Show when={searchError()}>
            <div class="flex shrink-0 items-start gap-2 text-sm" data-testid="search-error">
              <Pill colour="rose">Search</Pill>
              <span class="text-error">{searchError()}</span>
            </div>
          </Show>
          <div class="flex shrink-0 flex-wrap items-center gap-1.5 text-sm text-secondary" data-testid="body-view-status">
            <Show when={filter()}>
              {(f) => (
                <span class="inline-flex items-center gap-1">
                  <Pill colour="blue" testId="jsonpath-status">
                    {f().match_count.toLocaleString()} {f().match_count === 1 ? "match" : "matches"} · {f().elapsed_ms} ms
                    {f().streamed ? " · streamed" : ""}
                  </Pill>
                  <button class="icon-btn !h-5 !w-5" title="Clear filter and show the whole body" onClick={() => { setExpr(""); removeFilter(); }}>
                    <X size={12} />
                  </button>
                </span>
              )}
            </Show>
            <Pill colour="neutral">{KIND_LABEL[v().kind] ?? v().kind}</Pill>
            <span data-testid="body-view-summary">
              {v().line_count.toLocaleString()} lines · {formatBytes(v().byte_size)} formatted
              {filter() ? "" : ` · indexed in ${v().build_ms} ms`}
              {collapsed().size ? ` · ${rows().toLocaleString()} rows visible` : ""}
            </span>
            {v().notes.map((note) => (
              <Pill colour="yellow">{note}</Pill>
            ))}
            <Show when={pageError()}>
              <Pill colour="rose" testId="page-error" title={pageError()!}>{pageError()}</Pill>
            </Show>
          </div>
          <LineArea
            viewId={v().view_id}
            lineCount={v().line_count}
            rows={filter()?.match_count === 0 ? 0 : rows()}
            folds={folds()}
            collapsed={collapsed()}
            matches={search()?.matches ?? []}
            currentMatch={current()}
            emptyText={filter() ? "No matches" : "Empty response body"}
            onToggleFold={toggleFold}
            onPageError={setPageError}
            ref={(h) => (area = h)}
          />
        </div>
      )}
    </Show>
  );
}
