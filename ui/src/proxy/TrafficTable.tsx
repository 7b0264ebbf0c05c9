// The captured traffic: the filters, the count, "Clear", and the rows (only those in view
// are built), or what to do while there are none.

import { createMemo, For, Show } from "solid-js";
import { createSelectableList } from "../ui/selectable_list";
import { Lock, Radar } from "lucide-solid";
import { FilterField } from "../ui/FilterField";
import type { ProxyExchangeSummary } from "../gen/commands";
import { copyWithToast } from "../ui/copy_with_toast";
import { formatBytes, formatMillis } from "../lib/format";
import { methodColour } from "../workbench/pills";
import { Pill } from "../ui/Pill";
import { clearProxyExchanges, proxyState, selectExchange, setProxyFilter, startProxy, type ProxyFilters } from "./proxy_store";
import { clearComparePick, comparePick, exchangeCompareLabel } from "./proxy_compare";
import { proxyPort, sampleCurl } from "./proxy_texts";
import { filterExchanges, filtersSet, METHOD_OPTIONS, STATUS_OPTIONS, statusCell, TYPE_OPTIONS, typeLabel } from "./proxy_view";

const ROW_PX = 30;
const OVERSCAN = 12;
// Fixed columns and the two flexible ones fit the table's 620 px minimum with their gaps.
const COLUMNS = "grid-cols-[44px_64px_minmax(90px,1.2fr)_minmax(100px,2fr)_56px_48px_64px_56px]";

export function StatusCellView(props: { row: Pick<ProxyExchangeSummary, "state" | "method" | "status"> }) {
  const pill = () => {
    const cell = statusCell(props.row);
    return cell.kind === "pill" ? cell : null;
  };
  return (
    <Show when={pill()} fallback={<span class="text-muted">…</span>}>
      {(p) => (
        <Pill colour={p().colour} testId="proxy-status-cell">
          {p().text}
        </Pill>
      )}
    </Show>
  );
}

function FilterSelect(props: { label: string; field: Exclude<keyof ProxyFilters, "text">; options: [string, string][] }) {
  return (
    <select
      class="field !h-7 !w-auto text-sm"
      aria-label={props.label}
      title={props.label}
      value={proxyState.filters[props.field]}
      onChange={(e) => setProxyFilter(props.field, e.currentTarget.value)}
    >
      <For each={props.options}>{([value, label]) => <option value={value}>{label}</option>}</For>
    </select>
  );
}

function TrafficRow(props: { row: ProxyExchangeSummary; top: number }) {
  const selected = () => proxyState.selectedId === props.row.id;
  const connect = () => props.row.method === "CONNECT";
  return (
    <div
      role="option"
      aria-selected={selected()}
      class={`absolute left-0 right-0 grid ${COLUMNS} cursor-pointer items-center gap-2 px-3 text-sm hover:bg-hover`}
      classList={{
        "bg-tertiary": selected(),
        "text-muted": connect(),
        "row-fresh": !!proxyState.fresh[props.row.id],
        "outline outline-1 -outline-offset-1 outline-accent": comparePick()?.id === props.row.id,
      }}
      style={{ top: `${props.top}px`, height: `${ROW_PX}px` }}
      title={props.row.error ?? props.row.url}
      data-testid="proxy-row"
      data-fresh={proxyState.fresh[props.row.id] ? "" : undefined}
      onClick={() => void selectExchange(props.row.id)}
    >
      <Show when={selected()}>
        <span class="absolute bottom-1 left-0 top-1 w-0.75 rounded-full bg-accent" />
      </Show>
      <span class="truncate font-mono text-xs text-muted" data-testid="proxy-row-seq">
        {props.row.seq}
      </span>
      <span>
        <Pill colour={methodColour(props.row.method)}>{props.row.method}</Pill>
      </span>
      <span class="flex min-w-0 items-center gap-1" data-testid="proxy-row-host">
        <Show when={props.row.decrypted}>
          <Lock size={11} class="shrink-0 text-accent" />
        </Show>
        <span class="truncate">{props.row.host}</span>
      </span>
      <span class="truncate font-mono text-xs" data-testid="proxy-row-path">
        {connect() ? "" : props.row.path}
      </span>
      <span>
        <StatusCellView row={props.row} />
      </span>
      <span class="truncate text-xs" data-testid="proxy-row-type">
        {typeLabel(props.row)}
      </span>
      <span class="text-right text-xs tabular-nums" data-testid="proxy-row-size">
        {props.row.state === "pending" && props.row.response_size === 0 ? "" : formatBytes(props.row.response_size)}
      </span>
      <span class="text-right text-xs tabular-nums" data-testid="proxy-row-time">
        {formatMillis(props.row.duration_ms)}
      </span>
    </div>
  );
}

function NoTraffic() {
  const status = () => proxyState.status;
  return (
    <div class="flex h-full flex-col items-center justify-center gap-3 p-6 text-center" data-testid="proxy-empty">
      <div class="flex h-12 w-12 items-center justify-center rounded-2xl bg-tertiary text-muted">
        <Radar size={22} />
      </div>
      <p class="text-body font-semibold">{status().running ? "Waiting for traffic…" : "Start the proxy to capture traffic"}</p>
      <p class="max-w-md text-md text-secondary">
        Route an app, browser, emulator or container through {status().proxy_url}. Every request shows up here live; click one to inspect it, then save it
        to a collection.
      </p>
      <div class="w-full max-w-lg rounded-panel border border-subtle bg-panel p-3 text-left">
        <div class="mb-1 flex items-center justify-between text-xs font-semibold text-secondary">
          <span>Try it from a terminal</span>
          <button class="text-accent hover:underline" onClick={() => copyWithToast(sampleCurl(status(), false), "curl example")}>
            Copy
          </button>
        </div>
        <code class="block select-text break-all font-mono text-xs">{sampleCurl(status(), false)}</code>
      </div>
      <Show when={!status().running}>
        <button class="btn btn-primary" disabled={proxyState.busy > 0} onClick={() => void startProxy()}>
          Start proxy (port {proxyPort(status())})
        </button>
      </Show>
    </div>
  );
}

/** While a response waits to be compared: which one, and how to go on. */
function CompareBanner() {
  // An exchange cleared or deleted meanwhile can no longer be compared.
  const pick = () => {
    const first = comparePick();
    return first && proxyState.exchanges.some((row) => row.id === first.id) ? first : null;
  };
  return (
    <Show when={pick()}>
      {(first) => (
        <div class="flex shrink-0 items-center gap-2 border-b border-accent bg-tertiary px-3 py-1.5 text-sm" title={exchangeCompareLabel(first())} data-testid="proxy-compare-banner">
          <span class="min-w-0 flex-1 truncate">
            Compare #{first().seq} {first().method} {first().path} with… select another exchange, then “Compare with #{first().seq}”
          </span>
          <button class="text-accent hover:underline" onClick={clearComparePick}>
            Cancel
          </button>
        </div>
      )}
    </Show>
  );
}

export function TrafficTable() {
  const rows = createMemo(() => filterExchanges(proxyState.exchanges, proxyState.filters));
  const anyFilter = () => filtersSet(proxyState.filters);
  let scroller!: HTMLDivElement;
  const { virtualizer, onKey } = createSelectableList({
    rows: rows,
    size: ROW_PX,
    overscan: OVERSCAN,
    scroller: () => scroller,
    selected: () => proxyState.selectedId,
    select: (id) => void selectExchange(id),
  });
  const count = () => {
    const total = proxyState.exchanges.length.toLocaleString("en-US");
    return anyFilter() ? `${rows().length.toLocaleString("en-US")} of ${total}` : `${total} captured`;
  };
  return (
    <div
      class="flex min-h-120 min-w-0 flex-1 flex-col"
      classList={{ "@max-[61.25rem]:h-[40%] @max-[61.25rem]:flex-none": proxyState.selectedId !== null }}
      data-testid="proxy-traffic-panel"
    >
      <div class="flex shrink-0 flex-wrap items-center gap-2 border-b border-subtle px-3 py-2">
        <FilterField
          compact
          class="min-w-32 flex-1"
          placeholder="Filter by domain or URL"
          value={proxyState.filters.text}
          onInput={(text) => setProxyFilter("text", text)}
        />
        <FilterSelect label="Method" field="method" options={METHOD_OPTIONS} />
        <FilterSelect label="Status code" field="status" options={STATUS_OPTIONS} />
        <FilterSelect label="Content type" field="type" options={TYPE_OPTIONS} />
        <span class="text-xs tabular-nums text-secondary" data-testid="proxy-count">
          {count()}
        </span>
        <button
          class="text-sm text-accent hover:underline disabled:pointer-events-none disabled:opacity-40"
          title="Remove every captured exchange"
          disabled={proxyState.exchanges.length === 0}
          onClick={() => void clearProxyExchanges()}
        >
          Clear
        </button>
      </div>
      <CompareBanner />
      {/* The columns need 620 px: narrower, they scroll sideways under the toolbar. */}
      <div class="min-h-0 flex-1 overflow-x-auto overflow-y-hidden">
        <div class="flex h-full min-w-traffic-table flex-col">
          <div class={`grid ${COLUMNS} shrink-0 gap-2 border-b border-subtle px-3 py-1 text-xs font-medium text-muted`}>
            <span>#</span>
            <span>Method</span>
            <span>Host</span>
            <span>Path</span>
            <span>Status</span>
            <span>Type</span>
            <span class="text-right">Size</span>
            <span class="text-right">Time</span>
          </div>
          <div
            ref={scroller}
            class="min-h-0 flex-1 overflow-auto outline-none focus-visible:ring-1 focus-visible:ring-focus"
            tabindex="0"
            role="listbox"
            aria-label="Captured traffic"
            onKeyDown={onKey}
            data-testid="proxy-traffic"
          >
            <Show
              when={rows().length}
              fallback={
                <Show when={anyFilter()} fallback={<NoTraffic />}>
                  <p class="p-6 text-center text-sm text-muted" data-testid="proxy-no-match">
                    No captured exchange matches the filters.
                  </p>
                </Show>
              }
            >
              <div class="relative" style={{ height: `${virtualizer.getTotalSize()}px` }}>
                <For each={virtualizer.getVirtualItems()}>
                  {(item) => (
                    <Show when={rows()[item.index]} keyed>
                      {(row) => <TrafficRow row={row} top={item.start} />}
                    </Show>
                  )}
                </For>
              </div>
            </Show>
          </div>
        </div>
      </div>
    </div>
  );
}
