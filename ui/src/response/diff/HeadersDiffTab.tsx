// The header rows of both sides: counts, "Show unchanged", and a toggle per header
// that leaves it out of the diff or counts it again.

import { createMemo, For, Show } from "solid-js";
import { createVirtualizer } from "@tanstack/solid-virtual";
import { Eye, EyeOff } from "lucide-solid";
import type { HeaderDiffRow, ResponseDiffReport } from "../../gen/commands";
import { ChangeBadge } from "./ChangeBadge";
import { headerCountsLine } from "./diff_texts";

const RED = "color-mix(in srgb, #ef4444 12%, transparent)";
const GREEN = "color-mix(in srgb, #22c55e 12%, transparent)";
/** A one-line row in px; rows whose values hold line breaks are measured once drawn. */
const ROW_HEIGHT = 32;
const OVERSCAN = 12;

function HeaderRow(props: { row: HeaderDiffRow; index: number; measure: (el: Element) => void; onToggle: (name: string) => void }) {
  const h = props.row;
  return (
    <tr
      class="border-t border-subtle align-top"
      classList={{ "opacity-50": h.ignored }}
      data-testid="diff-header-row"
      data-name={h.name}
      data-index={props.index}
      ref={(el) => queueMicrotask(() => el.isConnected && props.measure(el))}
    >
      <td class="px-3 py-1.5">
        <span class="flex items-center gap-2 font-mono">
          <ChangeBadge kind={h.kind} />
          <span class="truncate" title={h.name}>
            {h.name}
          </span>
        </span>
      </td>
      <td
        class="whitespace-pre-wrap break-all px-3 py-1.5 font-mono"
        style={{ background: !h.ignored && (h.kind === "removed" || h.kind === "modified") ? RED : undefined }}
      >
        {h.left ?? "—"}
      </td>
      <td
        class="whitespace-pre-wrap break-all px-3 py-1.5 font-mono"
        style={{ background: !h.ignored && (h.kind === "added" || h.kind === "modified") ? GREEN : undefined }}
      >
        {h.right ?? "—"}
      </td>
      <td class="px-3 py-1 text-right">
        <button
          class="btn btn-sm"
          title={h.ignored ? "Count this header again" : "Leave this header out of the diff"}
          onClick={() => props.onToggle(h.name)}
        >
          {h.ignored ? <Eye size={12} /> : <EyeOff size={12} />} {h.ignored ? "Ignored" : "Ignore"}
        </button>
      </td>
    </tr>
  );
}

export function HeadersDiffTab(props: {
  report: ResponseDiffReport;
  showUnchanged: boolean;
  onShowUnchanged: (on: boolean) => void;
  onToggle: (name: string) => void;
}) {
  const rows = createMemo(() => props.report.headers.filter((h) => props.showUnchanged || h.kind !== "unchanged" || h.ignored));
  let scroller!: HTMLDivElement;
  const virtualizer = createVirtualizer({
    get count() {
      return rows().length;
    },
    getScrollElement: () => scroller,
    estimateSize: () => ROW_HEIGHT,
    overscan: OVERSCAN,
  });
  const items = () => virtualizer.getVirtualItems();
  // Spacer rows above and below the drawn rows keep the table's full height.
  const padTop = () => items()[0]?.start ?? 0;
  const padBottom = () => {
    const list = items();
    return list.length ? virtualizer.getTotalSize() - list[list.length - 1].end : 0;
  };
  return (
    <div class="flex min-h-0 flex-1 flex-col gap-2" data-testid="diff-headers">
      <div class="flex items-center gap-4 text-sm text-secondary">
        <span data-testid="diff-header-counts">{headerCountsLine(props.report)}</span>
        <label class="flex items-center gap-1.5 text-primary">
          <input type="checkbox" checked={props.showUnchanged} onChange={(e) => props.onShowUnchanged(e.currentTarget.checked)} />
          Show unchanged
        </label>
      </div>
      <div ref={scroller} class="min-h-0 flex-1 overflow-auto rounded-xl border border-subtle">
        <Show when={rows().length} fallback={<p class="p-4 text-md text-secondary">No header differences.</p>}>
          <table class="w-full table-fixed border-collapse text-sm">
            <thead class="sticky top-0 z-10 bg-panel text-left text-secondary">
              <tr>
                <th class="w-[22%] px-3 py-1.5 font-medium">Header</th>
                <th class="truncate px-3 py-1.5 font-medium">A · {props.report.left.label}</th>
                <th class="truncate px-3 py-1.5 font-medium">B · {props.report.right.label}</th>
                <th class="w-28 px-3 py-1.5" />
              </tr>
            </thead>
            <tbody>
              <tr style={{ height: `${padTop()}px` }} aria-hidden="true" />
              <For each={items()}>
                {(item) => (
                  <Show when={rows()[item.index]} keyed>
                    {(h) => <HeaderRow row={h} index={item.index} measure={virtualizer.measureElement} onToggle={props.onToggle} />}
                  </Show>
                )}
              </For>
              <tr style={{ height: `${padBottom()}px` }} aria-hidden="true" />
            </tbody>
          </table>
        </Show>
      </div>
    </div>
  );
}
