import { Code, Folder, Save } from "lucide-solid";
import { createMemo, createSignal, For, onCleanup, onMount, Show } from "solid-js";
import type { RequestTabState } from "../workbench/tab_types";
import { updateActiveTabField } from "../workbench/tab_actions";
import { saveActiveTabToCollection } from "../collections/tab_saving";
import { collectionState } from "../collections/collection_store";
import { requestLocation } from "../collections/lookups";
import { Pill } from "../ui/Pill";
import { layoutTrail, type TrailLayout, type TrailMetrics } from "./location_trail";
import { openCodeSnippet } from "../workbench/save_actions";

/** The longest a collection's or folder's name is shown before it is cut, in px (16rem). */
const NAME_MAX_PX = 256;

/** The request name's least width beside the location, in px (8rem). */
const NAME_FIELD_MIN_PX = 128;

/** Text widths in the trail's font, by a canvas of its own. */
function textMeasurer(font: string): (text: string) => number {
  const context = document.createElement("canvas").getContext("2d");
  if (!context) return (text) => text.length * 7;
  context.font = font;
  return (text) => context.measureText(text).width;
}

/** The trail's widths in `font` (its names at most 16rem, a gap of 4 px on each side of
 *  each "/", a pixel of slack for rounding). */
function trailMetrics(font: string): TrailMetrics {
  const measure = textMeasurer(font);
  return {
    nameWidth: (name) => Math.min(Math.ceil(measure(name)) + 1, NAME_MAX_PX),
    separatorWidth: Math.ceil(measure("/")) + 8,
    foldWidth: Math.ceil(measure("…")) + 1,
    leadWidth: 18,
  };
}

/** Where the saved request lies: the collection, then each folder, each followed by a
 *  muted "/", laid out by layoutTrail. The whole location is the tooltip. */
function LocationTrail(props: { names: string[]; layout: TrailLayout; above: boolean }) {
  return (
    <div
      class="flex min-w-0 items-center gap-1 text-sm text-secondary"
      classList={{ "mb-0.5": props.above, "shrink-0": !props.above }}
      title={props.names.join(" / ")}
      data-testid="request-location"
    >
      <Folder size={14} class="shrink-0" />
      <For each={props.layout.parts}>
        {(part, index) => (
          <>
            <Show when={part.kind === "name" ? part : undefined} fallback={<span class="shrink-0" data-testid="request-location-fold">…</span>}>
              {(named) => (
                <span
                  class="min-w-0 truncate"
                  classList={{ "font-medium": index() === 0, "shrink-0": !props.layout.cut }}
                  style={{ "max-width": `${NAME_MAX_PX}px` }}
                  data-testid="request-location-name"
                >
                  {named().text}
                </span>
              )}
            </Show>
            <span class="shrink-0 text-muted">/</span>
          </>
        )}
      </For>
    </div>
  );
}

/** The room beside the name field in the header row: the row less the name's least
 *  width, the controls after it and the gaps. */
function roomBeside(row: HTMLElement): number {
  let controls = 0;
  let gaps = 0;
  for (const control of row.querySelectorAll<HTMLElement>("[data-header-control]")) {
    controls += control.offsetWidth;
    gaps += 8;
  }
  return row.clientWidth - NAME_FIELD_MIN_PX - controls - gaps - 8;
}

export function RequestHeader(props: { tab: RequestTabState }) {
  const location = () => requestLocation(collectionState.collections, props.tab);
  const saved = () => location() !== undefined;
  let header!: HTMLDivElement;
  let row!: HTMLDivElement;
  const [rooms, setRooms] = createSignal({ beside: Infinity, line: Infinity });
  const [metrics, setMetrics] = createSignal<TrailMetrics | null>(null);
  onMount(() => {
    const style = getComputedStyle(row);
    // The trail's text: the header's font at the small size (text-sm), its names bold
    // enough for the collection's.
    const probe = document.createElement("span");
    probe.className = "text-sm";
    row.appendChild(probe);
    const size = getComputedStyle(probe).fontSize;
    probe.remove();
    setMetrics(trailMetrics(`600 ${size} ${style.fontFamily}`));
    const measure = () => setRooms({ beside: roomBeside(row), line: header.clientWidth });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(header);
    onCleanup(() => observer.disconnect());
  });
  // Beside the name while the whole location fits there; else a line of its own above it,
  // the pane's whole width, where the middle folders fold before any name is cut.
  const trail = createMemo(() => {
    const where = location();
    if (!where) return null;
    const names = [where.collectionName, ...where.folders];
    const m = metrics();
    if (!m) return { names, above: false, layout: { parts: names.map((text) => ({ kind: "name" as const, text })), cut: false } };
    const beside = layoutTrail(names, rooms().beside, m);
    if (!beside.cut && beside.parts.every((p) => p.kind === "name")) return { names, above: false, layout: beside };
    return { names, above: true, layout: layoutTrail(names, rooms().line, m) };
  });
  // Below 24.5rem (the name's least width beside the pill and both labelled buttons) the
  // buttons keep their icons only, so that the name stays editable.
  return (
    <div class="@container" ref={header}>
      <Show when={trail()?.above ? trail() : undefined}>{(t) => <LocationTrail names={t().names} layout={t().layout} above />}</Show>
      <div class="flex items-center gap-2" ref={row}>
        <Show when={trail()?.above === false ? trail() : undefined}>{(t) => <LocationTrail names={t().names} layout={t().layout} above={false} />}</Show>
        <input
          aria-label="Request Name"
          class="min-w-[8rem] flex-1 truncate rounded-md bg-transparent px-1 py-0.5 text-lg font-semibold text-primary outline-none hover:bg-hover focus:bg-hover"
          value={props.tab.name}
          onInput={(e) => updateActiveTabField("name", e.currentTarget.value)}
        />
        <Show when={!saved()}>
          <Pill colour="neutral" class="shrink-0">Not saved</Pill>
        </Show>
        <button class="btn btn-sm shrink-0" title="Code snippet: copy as cURL" aria-label="Code" onClick={() => void openCodeSnippet()} data-header-control>
          <Code size={14} />
          <span class="hidden @min-[24.5rem]:inline">Code</span>
        </button>
        <button
          class="btn btn-sm shrink-0"
          data-header-control
          title="Save (Ctrl+S)"
          aria-label={saved() ? "Save" : "Save As…"}
          onClick={() => void saveActiveTabToCollection()}
        >
          <Save size={14} />
          <span class="hidden @min-[24.5rem]:inline">{saved() ? "Save" : "Save As…"}</span>
        </button>
      </div>
    </div>
  );
}
