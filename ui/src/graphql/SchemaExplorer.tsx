// Browsing a loaded schema: the root types and every other type, a search across types and
// fields, the sections of one type, links along type references, and inserting a field
// into the query. Long lists are drawn a screenful at a time.

import { createEffect, createMemo, createSignal, For, Match, on, Show, Switch } from "solid-js";
import { createVirtualizer } from "@tanstack/solid-virtual";
import { ArrowLeft, Plus, Search, X } from "lucide-solid";
import type { GraphqlSchemaInfo } from "../gen/commands";
import { Pill } from "../ui/Pill";
import {
  explorerRows,
  findType,
  HEADER_ROW_PX,
  memberCount,
  ROW_PX,
  TYPE_KIND_PILLS,
  type ExplorerRow,
} from "./explorer_list";

const OVERSCAN = 10;

export function SchemaExplorer(props: {
  info: GraphqlSchemaInfo;
  /** The last refresh's error, shown above the schema that stays loaded. */
  error?: string | null;
  onClose: () => void;
  onInsert: (text: string) => void;
}) {
  const [stack, setStack] = createSignal<string[]>([]);
  const [search, setSearch] = createSignal("");
  const schema = () => props.info.schema;
  const current = () => {
    const s = stack();
    return s.length ? findType(schema(), s[s.length - 1]) : undefined;
  };
  const rows = createMemo(() => explorerRows(schema(), stack(), search()));
  /** Opens a type the schema holds; other names do nothing. */
  const open = (name: string) => {
    if (!findType(schema(), name)) return;
    setStack((s) => [...s, name]);
    setSearch("");
    scroller.scrollTop = 0;
  };
  const back = () => {
    setStack((s) => s.slice(0, -1));
    setSearch("");
  };

  let scroller!: HTMLDivElement;
  const virtualizer = createVirtualizer({
    get count() {
      return rows().length;
    },
    getScrollElement: () => scroller,
    estimateSize: (i) => (rows()[i]?.kind === "header" ? HEADER_ROW_PX : ROW_PX),
    overscan: OVERSCAN,
  });
  // A new list (another type, another search) has other row heights.
  createEffect(on(rows, () => virtualizer.measure(), { defer: true }));

  return (
    <section class="flex h-full min-h-0 flex-col" aria-label="Schema Explorer" data-testid="gql-explorer">
      <div class="flex shrink-0 items-center gap-1 border-b border-subtle px-2 py-1.5">
        <Show when={stack().length > 0}>
          <button class="icon-btn !h-6 !w-6" title="Back" aria-label="Back" onClick={back} data-testid="gql-explorer-back">
            <ArrowLeft size={14} />
          </button>
        </Show>
        <span class="min-w-0 truncate text-sm font-semibold" data-testid="gql-explorer-title">
          {current()?.name ?? "Schema Explorer"}
        </span>
        <Show when={current()}>
          {(t) => <Pill colour={TYPE_KIND_PILLS[t().kind][1]} class="!px-1.5 !text-2xs">{TYPE_KIND_PILLS[t().kind][0]}</Pill>}
        </Show>
        <span class="flex-1" />
        <span class="shrink-0 text-2xs text-muted" title={props.info.source} data-testid="gql-explorer-count">
          {props.info.type_count} types
        </span>
        <button class="icon-btn !h-6 !w-6" title="Hide the Schema Explorer" aria-label="Hide the Schema Explorer" onClick={() => props.onClose()}>
          <X size={14} />
        </button>
      </div>
      <Show when={props.error}>
        <p class="shrink-0 whitespace-pre-wrap break-words px-3 pt-1.5 text-xs text-error" role="alert" data-testid="gql-schema-error">
          {props.error}
        </p>
      </Show>
      <div class="shrink-0 px-2 py-1.5">
        <div class="relative">
          <Search size={13} class="pointer-events-none absolute left-2 top-1/2 -translate-y-1/2 text-muted" />
          <input
            class="field !h-7 w-full !pl-7 text-sm"
            placeholder={current() ? `Filter ${current()!.name}` : "Search types and fields"}
            aria-label={current() ? `Filter ${current()!.name}` : "Search types and fields"}
            value={search()}
            onInput={(e) => setSearch(e.currentTarget.value)}
            data-testid="gql-explorer-search"
          />
        </div>
      </div>
      <Show when={current()?.description}>
        <p class="shrink-0 whitespace-pre-wrap px-3 pb-1.5 text-xs text-secondary" data-testid="gql-explorer-description">
          {current()!.description}
        </p>
      </Show>
      <div ref={scroller} class="relative min-h-0 flex-1 overflow-auto" data-testid="gql-explorer-list">
        <Show when={rows().length > 0} fallback={<p class="px-3 py-2 text-sm text-muted">Nothing matches.</p>}>
          <div class="relative w-full" style={{ height: `${virtualizer.getTotalSize()}px` }}>
            <For each={virtualizer.getVirtualItems()}>
              {(item) => (
                <div class="absolute left-0 w-full" style={{ top: `${item.start}px`, height: `${item.size}px` }}>
                  <Row row={rows()[item.index]} onOpen={open} onInsert={props.onInsert} />
                </div>
              )}
            </For>
          </div>
        </Show>
      </div>
    </section>
  );
}

/** A type reference as written (such as [ID!]!), a link to its named type. */
function TypeLink(props: { type: string; named: string; onOpen: (name: string) => void }) {
  return (
    <button
      class="font-mono text-[var(--badge-blue-text)] hover:underline"
      title={`Open ${props.named}`}
      data-testid="gql-type-link"
      onClick={(e) => {
        e.stopPropagation();
        props.onOpen(props.named);
      }}
    >
      {props.type}
    </button>
  );
}

function Row(props: { row: ExplorerRow | undefined; onOpen: (name: string) => void; onInsert: (text: string) => void }) {
  const line2 = "truncate text-xs text-muted";
  return (
    <Show when={props.row}>
      {(row) => (
        <Switch>
          <Match when={row().kind === "header" && (row() as Extract<ExplorerRow, { kind: "header" }>)}>
            {(r) => (
              <div class="flex h-full items-end px-3 pb-1 text-2xs font-semibold uppercase tracking-wide text-muted" data-testid="gql-row-header">
                {r().label}
              </div>
            )}
          </Match>
          <Match when={row().kind === "type" && (row() as Extract<ExplorerRow, { kind: "type" }>)}>
            {(r) => (
              <button
                class="flex h-full w-full flex-col justify-center px-3 text-left hover:bg-hover"
                onClick={() => props.onOpen(r().type.name)}
                data-testid="gql-row-type"
                data-name={r().type.name}
              >
                <span class="flex w-full min-w-0 items-center gap-1.5 text-sm">
                  <Pill colour={TYPE_KIND_PILLS[r().type.kind][1]} class="!px-1.5 !text-2xs">{TYPE_KIND_PILLS[r().type.kind][0]}</Pill>
                  <span class="min-w-0 flex-1 truncate font-mono">{r().type.name}</span>
                  <Show when={memberCount(r().type) > 0}>
                    <span class="shrink-0 text-xs text-muted">{memberCount(r().type)}</span>
                  </Show>
                </span>
                <Show when={r().type.description}>
                  <span class={`w-full ${line2}`}>{r().type.description}</span>
                </Show>
              </button>
            )}
          </Match>
          <Match when={row().kind === "field" && (row() as Extract<ExplorerRow, { kind: "field" }>)}>
            {(r) => {
              const f = () => r().field;
              const second = () => (f().deprecated ? `Deprecated: ${f().deprecation_reason ?? ""}` : (f().description ?? ""));
              return (
                <div class="group flex h-full items-center gap-1 px-3 hover:bg-hover" title={f().description ?? undefined} data-testid="gql-row-field" data-name={f().name}>
                  <div class="flex min-w-0 flex-1 flex-col justify-center">
                    <span class="flex min-w-0 items-baseline text-sm" classList={{ "line-through opacity-60": f().deprecated }}>
                      <span class="min-w-0 truncate">
                        <Show when={r().owner}>
                          <span class="text-muted">{r().owner}.</span>
                        </Show>
                        <span class="font-mono">{f().name}</span>
                        <Show when={f().args.length > 0}>
                          <span class="text-muted">(</span>
                          <For each={f().args}>
                            {(a, i) => (
                              <>
                                <Show when={i() > 0}><span class="text-muted">, </span></Show>
                                <span class="font-mono text-secondary">{a.name}</span>
                                <span class="text-muted">: </span>
                                <TypeLink type={a.type} named={a.named_type} onOpen={props.onOpen} />
                              </>
                            )}
                          </For>
                          <span class="text-muted">)</span>
                        </Show>
                      </span>
                      {/* The field's own type stays in view however long the arguments are. */}
                      <span class="shrink-0 whitespace-pre">
                        <span class="text-muted">: </span>
                        <TypeLink type={f().type} named={f().named_type} onOpen={props.onOpen} />
                      </span>
                    </span>
                    <Show when={second()}>
                      <span class={line2}>{second()}</span>
                    </Show>
                  </div>
                  <button
                    class="icon-btn !h-6 !w-6 shrink-0 opacity-60 group-hover:opacity-100"
                    title={`Insert "${f().name}" into the query`}
                    aria-label={`Insert "${f().name}" into the query`}
                    onClick={() => props.onInsert(f().name)}
                    data-testid="gql-insert"
                  >
                    <Plus size={13} />
                  </button>
                </div>
              );
            }}
          </Match>
          <Match when={row().kind === "input" && (row() as Extract<ExplorerRow, { kind: "input" }>)}>
            {(r) => (
              <div class="flex h-full flex-col justify-center px-3" data-testid="gql-row-input">
                <span class="truncate text-sm">
                  <span class="font-mono">{r().value.name}</span>
                  <span class="text-muted">: </span>
                  <TypeLink type={r().value.type} named={r().value.named_type} onOpen={props.onOpen} />
                  <Show when={r().value.default_value != null}>
                    <span class="font-mono text-muted"> = {r().value.default_value}</span>
                  </Show>
                </span>
                <Show when={r().value.description}>
                  <span class={line2}>{r().value.description}</span>
                </Show>
              </div>
            )}
          </Match>
          <Match when={row().kind === "enum" && (row() as Extract<ExplorerRow, { kind: "enum" }>)}>
            {(r) => (
              <div class="flex h-full flex-col justify-center px-3" data-testid="gql-row-enum">
                <span class="truncate font-mono text-sm" classList={{ "line-through opacity-60": r().value.deprecated }}>{r().value.name}</span>
                <Show when={r().value.description}>
                  <span class={line2}>{r().value.description}</span>
                </Show>
              </div>
            )}
          </Match>
          <Match when={row().kind === "member" && (row() as Extract<ExplorerRow, { kind: "member" }>)}>
            {(r) => (
              <div class="flex h-full items-center px-3 text-sm" data-testid="gql-row-member">
                <TypeLink type={r().name} named={r().name} onOpen={props.onOpen} />
              </div>
            )}
          </Match>
        </Switch>
      )}
    </Show>
  );
}
