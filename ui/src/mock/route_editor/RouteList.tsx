// The Routes tab's list: the filter, the "Route" button, and one 44 px row per route
// (virtualised) with its method, path, name and counts, default status, hits and the move
// buttons that reorder the routes on the server.

import { createEffect, For, on, Show } from "solid-js";
import { createKeyedVirtualizer } from "../../ui/keyed_virtualizer";
import { ArrowDown, ArrowUp, FileCode2, FolderOpen, Plus } from "lucide-solid";
import { FilterField } from "../../ui/FilterField";
import type { MockRoute } from "../../gen/commands";
import { countPhrase } from "../../lib/count_phrase";
import { Pill } from "../../ui/Pill";
import { methodColour, statusColour } from "../../workbench/pills";
import { mockState, setMockState } from "../mock_store";
import { defaultIndex, routeMatches } from "./route_model";
import { moveRoute, openRoute } from "./route_store";

const ROW_PX = 44;
const OVERSCAN = 10;

function rowDetails(route: MockRoute): string {
  const parts = [route.name.trim() || "Untitled route"];
  if (route.responses.length > 1) parts.push(`${route.responses.length.toLocaleString()} responses`);
  if (route.rules.length) parts.push(countPhrase(route.rules.length, "rule"));
  if (route.script.trim()) parts.push("script");
  if (!route.enabled) parts.push("off");
  return parts.join(" · ");
}

function RouteRow(props: { serverId: string; route: MockRoute; top: number; first: boolean; last: boolean; filtered: boolean }) {
  const route = () => props.route;
  const status = () => route().responses[defaultIndex(route())]?.status ?? 200;
  const editing = () => mockState.editing === route().id;
  const stop = (e: Event) => e.stopPropagation();
  return (
    <div
      class="group absolute left-0 right-0 flex cursor-pointer items-center gap-2 border-b border-subtle px-2 hover:bg-hover"
      classList={{ "opacity-55": !route().enabled, "bg-tertiary": editing() }}
      style={{ top: `${props.top}px`, height: `${ROW_PX}px` }}
      role="option"
      tabindex="0"
      aria-selected={editing()}
      onClick={() => void openRoute(route().id)}
      onKeyDown={(e) => {
        if (e.target !== e.currentTarget || (e.key !== "Enter" && e.key !== " ")) return;
        e.preventDefault();
        void openRoute(route().id);
      }}
      data-testid="mock-route-row"
      data-route-id={route().id}
    >
      <span class="absolute bottom-1 left-0 top-1 w-0.5 rounded bg-accent" classList={{ hidden: !editing() }} />
      <Pill colour={methodColour(route().method)} class="w-[52px] shrink-0 justify-center">
        {route().method}
      </Pill>
      <div class="flex min-w-0 flex-1 flex-col">
        <span class="truncate font-mono text-xs" data-testid="mock-route-path">
          {route().path}
        </span>
        <span class="flex min-w-0 items-center gap-1 truncate text-xs text-muted" data-testid="mock-route-details">
          <Show when={route().origin === "openapi"}>
            <FileCode2 size={11} class="shrink-0" />
          </Show>
          <Show when={route().origin === "collection"}>
            <FolderOpen size={11} class="shrink-0" />
          </Show>
          <span class="truncate">{rowDetails(route())}</span>
        </span>
      </div>
      <Pill colour={statusColour(status())} class="shrink-0">
        {status()}
      </Pill>
      <span class="w-8 shrink-0 text-right text-xs tabular-nums text-muted" title="Calls since the server started" data-testid="mock-route-hits">
        {route().hits ? route().hits.toLocaleString() : ""}
      </span>
      <span class="hidden shrink-0 flex-col group-hover:flex group-focus-within:flex">
        <button
          type="button"
          class="icon-btn !h-4 !w-5"
          title="Move up (checked earlier when two routes match equally)"
          aria-label="Move up"
          disabled={props.first || props.filtered}
          onClick={(e) => {
            stop(e);
            void moveRoute(props.serverId, route().id, -1);
          }}
          data-testid="mock-route-up"
        >
          <ArrowUp size={11} />
        </button>
        <button
          type="button"
          class="icon-btn !h-4 !w-5"
          title="Move down"
          aria-label="Move down"
          disabled={props.last || props.filtered}
          onClick={(e) => {
            stop(e);
            void moveRoute(props.serverId, route().id, 1);
          }}
          data-testid="mock-route-down"
        >
          <ArrowDown size={11} />
        </button>
      </span>
    </div>
  );
}

export function RouteList(props: { serverId: string }) {
  let scroller!: HTMLDivElement;
  const all = () => mockState.routes[props.serverId];
  const filtered = () => mockState.routeSearch.trim() !== "";
  const rows = () => (all() ?? []).filter((r) => routeMatches(r, mockState.routeSearch));
  const virtualizer = createKeyedVirtualizer({
    rows: rows,
    key: (row) => row.id,
    size: ROW_PX,
    overscan: OVERSCAN,
    scroller: () => scroller,
  });
  createEffect(on(() => props.serverId, () => scroller && (scroller.scrollTop = 0), { defer: true }));
  const empty = () => {
    if (!all()) return "Loading routes…";
    if (!all()!.length) return "No routes yet. Click “Route” to add one.";
    return "No route matches the filter.";
  };
  return (
    <div class="flex w-route-list shrink-0 flex-col border-r border-subtle" data-testid="mock-route-list">
      <div class="m-2 flex items-center gap-2">
        <FilterField
          compact
          class="min-w-0 flex-1"
          placeholder="Filter routes"
          value={mockState.routeSearch}
          onInput={(text) => setMockState("routeSearch", text)}
          testId="mock-route-filter"
        />
        <button type="button" class="btn btn-primary btn-sm" title="Add a route" onClick={() => void openRoute("new")} data-testid="mock-route-add">
          <Plus size={13} />
          Route
        </button>
      </div>
      <div ref={scroller} class="min-h-0 flex-1 overflow-auto" role="listbox" aria-label="Routes">
        <Show when={rows().length} fallback={<p class="p-4 text-center text-sm text-muted" data-testid="mock-route-list-empty">{empty()}</p>}>
          <div class="relative" style={{ height: `${virtualizer.getTotalSize()}px` }}>
            <For each={virtualizer.getVirtualItems()}>
              {(item) => (
                <Show when={rows()[item.index]} keyed>
                  {(route) => (
                    <RouteRow
                      serverId={props.serverId}
                      route={route}
                      top={item.start}
                      first={item.index === 0}
                      last={item.index === rows().length - 1}
                      filtered={filtered()}
                    />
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
