// The captured requests of an inbox: a filter and the rows (only those in view are
// built), newest first; Arrow Up and Down move the selection.

import { createMemo, createSignal, For, Show } from "solid-js";
import { createSelectableList } from "../ui/selectable_list";
import { FilterField } from "../ui/FilterField";
import type { WebhookHitSummary } from "../gen/commands";
import { methodColour, statusColour } from "../workbench/pills";
import { Pill } from "../ui/Pill";
import { useFiveSecondClock } from "./clock";
import { selectHit, webhookState } from "./webhook_store";
import { filterHits, fullTime, hitDisplayPath, hitLabel, relativeTime, senderBadge } from "./webhook_texts";

const SLOT_PX = 60;
const ROW_PX = 54;
const OVERSCAN = 10;

/** Who sent a hit, as the engine recognised it from the request's headers. */
export function SenderBadge(props: { sender: string; class?: string }) {
  return (
    <Pill colour="indigo" class={`min-w-0 shrink overflow-hidden ${props.class ?? ""}`} title={`Sent by ${props.sender}`} testId="hit-sender">
      <span class="truncate">{props.sender}</span>
    </Pill>
  );
}

function HitRow(props: { hit: WebhookHitSummary; top: number; now: number }) {
  const selected = () => webhookState.selectedHitId === props.hit.id;
  return (
    <div
      role="option"
      aria-selected={selected()}
      class="absolute left-2 right-2 flex cursor-pointer flex-col justify-center gap-1 rounded-control px-2"
      classList={{ "bg-tertiary": selected(), "hover:bg-hover": !selected(), "row-fresh": !!webhookState.fresh[props.hit.id] }}
      style={{ top: `${props.top + (SLOT_PX - ROW_PX) / 2}px`, height: `${ROW_PX}px` }}
      data-testid="hit-row"
      onClick={() => void selectHit(props.hit.id)}
    >
      <div class="flex min-w-0 items-center gap-2">
        <Pill colour={methodColour(props.hit.method)}>{props.hit.method}</Pill>
        <span class="min-w-0 flex-1 truncate text-sm font-medium" title={hitLabel(props.hit)} data-testid="hit-label">
          {hitLabel(props.hit)}
        </span>
        <span class="shrink-0 text-xs text-muted" title={fullTime(props.hit.received_at)}>
          {relativeTime(props.hit.received_at, props.now)}
        </span>
      </div>
      <div class="flex min-w-0 items-center gap-2">
        <span class="min-w-0 flex-1 truncate font-mono text-xs text-secondary" data-testid="hit-path">
          {hitDisplayPath(props.hit)}
        </span>
        <Show when={senderBadge(props.hit)}>
          {(sender) => <SenderBadge sender={sender()} class="max-w-[45%]" />}
        </Show>
        <Show when={props.hit.response_status >= 400}>
          <Pill colour={statusColour(props.hit.response_status)}>{props.hit.response_status}</Pill>
        </Show>
      </div>
    </div>
  );
}

export function HitList(props: { hits: WebhookHitSummary[] }) {
  const now = useFiveSecondClock();
  const [text, setText] = createSignal("");
  const rows = createMemo(() => filterHits(props.hits, text()));
  let scroller!: HTMLDivElement;
  const { virtualizer, onKey } = createSelectableList({
    rows: rows,
    size: SLOT_PX,
    overscan: OVERSCAN,
    scroller: () => scroller,
    selected: () => webhookState.selectedHitId,
    select: (id) => void selectHit(id),
  });
  return (
    <div class="flex w-hit-list shrink-0 flex-col @max-[45rem]:w-hit-list-narrow">
      <FilterField compact class="m-2" placeholder="Filter requests" value={text()} onInput={setText} />
      <div
        ref={scroller}
        class="min-h-0 flex-1 overflow-auto outline-none"
        tabindex="0"
        role="listbox"
        aria-label="Captured requests"
        onKeyDown={onKey}
        data-testid="hit-list"
      >
        <Show
          when={rows().length}
          fallback={
            <p class="p-4 text-center text-sm text-muted" data-testid="hit-list-empty">
              <Show when={props.hits.length} fallback={<>No requests yet.<br />They show up here the moment they arrive.</>}>
                No request matches "{text().trim()}".
              </Show>
            </p>
          }
        >
          <div class="relative" style={{ height: `${virtualizer.getTotalSize()}px` }}>
            <For each={virtualizer.getVirtualItems()}>
              {(item) => (
                <Show when={rows()[item.index]} keyed>
                  {(hit) => <HitRow hit={hit} top={item.start} now={now()} />}
                </Show>
              )}
            </For>
          </div>
        </Show>
      </div>
    </div>
  );
}
