// The strip of sub-tabs over an editor or response pane: each tab with its label, a count,
// a count of errors and a dot for a section that holds something that applies, and
// room at the right end for the pane's own buttons or status.

import { For, Show, type JSX } from "solid-js";
import { revealWhenSelected, useScrollStrip } from "./scroll_strip";

export interface SubTabItem<T extends string> {
  id: T;
  label: string;
  /** Shown above 0, with digit grouping. */
  count?: number;
  /** A count in the error colour (shown above 0). */
  errorCount?: number;
  /** A dot: the section holds something that applies. */
  dot?: boolean;
  title?: string;
}

export function SubTabStrip<T extends string>(props: {
  items: SubTabItem<T>[];
  active: T;
  onSelect: (id: T) => void;
  /** Names the tabs `<prefix>-tab-<id>` and their error counts `<prefix>-tab-<id>-errors`,
   *  unless the ids are given. */
  testPrefix: string;
  testIds?: { tab?: (id: T) => string; count?: (id: T) => string; errors?: (id: T) => string };
  /** The tabs scroll sideways in one row instead of wrapping, the selected one kept in view. */
  scroll?: boolean;
  end?: JSX.Element;
  class?: string;
}) {
  let row: HTMLDivElement | undefined;
  if (props.scroll) useScrollStrip(() => row);
  return (
    <div class={`flex shrink-0 items-center gap-0.5 border-b border-subtle pl-3 pr-2 ${props.class ?? ""}`} role="tablist">
      <div
        ref={row}
        class="flex min-w-0 flex-1 items-center gap-0.5"
        classList={{ "flex-wrap": !props.scroll, "scroll-strip overflow-x-auto no-scrollbar": props.scroll }}
      >
        <For each={props.items}>
          {(s) => (
            <button
              ref={(el) => props.scroll && revealWhenSelected(el, () => props.active === s.id)}
              role="tab"
              class="sub-tab"
              data-active={props.active === s.id ? "" : undefined}
              aria-selected={props.active === s.id}
              title={s.title}
              data-testid={props.testIds?.tab?.(s.id) ?? `${props.testPrefix}-tab-${s.id}`}
              onClick={() => props.onSelect(s.id)}
            >
              {s.label}
              <Show when={s.count}>
                <span class="pill pill-neutral !px-1.5" data-testid={props.testIds?.count?.(s.id)}>{s.count!.toLocaleString("en-US")}</span>
              </Show>
              <Show when={s.errorCount}>
                <span class="pill pill-rose !px-1.5" data-testid={props.testIds?.errors?.(s.id) ?? `${props.testPrefix}-tab-${s.id}-errors`}>
                  {s.errorCount}
                </span>
              </Show>
              <Show when={s.dot}>
                <span class="h-1.5 w-1.5 rounded-full bg-accent" />
              </Show>
            </button>
          )}
        </For>
      </div>
      {props.end}
    </div>
  );
}
