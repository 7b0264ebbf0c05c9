import { Code, Folder, Save } from "lucide-solid";
import { createMemo, createSignal, For, onCleanup, onMount, Show } from "solid-js";
import type { RequestTabState } from "../workbench/tab_types";
import { updateActiveTabField } from "../workbench/tab_actions";
import { saveActiveTabToCollection } from "../collections/tab_saving";
import { collectionState } from "../collections/collection_store";
import { requestLocation, type RequestLocation } from "../collections/lookups";
import { Pill } from "../ui/Pill";
import { layoutTrail } from "./location_trail";
import { openCodeSnippet } from "../workbench/save_actions";

/** The longest a collection's or folder's name is shown before it is cut, in px (16rem). */
const NAME_MAX_PX = 256;

/** Text widths in the trail's font, by a canvas of its own. */
function textMeasurer(font: string): (text: string) => number {
  const context = document.createElement("canvas").getContext("2d");
  if (!context) return (text) => text.length * 7;
  context.font = font;
  return (text) => context.measureText(text).width;
}

/** Where the saved request lies: the collection, then each folder, each followed by a
 *  muted "/", on the header's first line. In a narrow pane the middle folders fold into
 *  "…" before any name is cut; a name is shown at most 16rem wide. The whole location is
 *  the tooltip. */
function LocationTrail(props: { location: RequestLocation; room: number }) {
  const names = () => [props.location.collectionName, ...props.location.folders];
  const whole = () => names().join(" / ");
  const [font, setFont] = createSignal("");
  let trail!: HTMLDivElement;
  onMount(() => {
    const style = getComputedStyle(trail);
    setFont(`600 ${style.fontSize} ${style.fontFamily}`);
  });
  const layout = createMemo(() => {
    if (!font()) return layoutTrail(names(), Infinity, { nameWidth: () => 0, separatorWidth: 0, foldWidth: 0, leadWidth: 0 });
    const measure = textMeasurer(font());
    // A gap (4 px) on each side of the "/", and a pixel of slack for rounding.
    return layoutTrail(names(), props.room, {
      nameWidth: (name) => Math.min(Math.ceil(measure(name)) + 1, NAME_MAX_PX),
      separatorWidth: Math.ceil(measure("/")) + 8,
      foldWidth: Math.ceil(measure("…")) + 1,
      leadWidth: 18,
    });
  });
  return (
    <div
      ref={trail}
      class="mb-0.5 flex min-w-0 items-center gap-1 text-sm text-secondary"
      title={whole()}
      data-testid="request-location"
    >
      <Folder size={14} class="shrink-0" />
      <For each={layout().parts}>
        {(part, index) => (
          <>
            <Show when={part.kind === "name" ? part : undefined} fallback={<span class="shrink-0" data-testid="request-location-fold">…</span>}>
              {(named) => (
                <span
                  class="min-w-0 truncate"
                  classList={{ "font-medium": index() === 0, "shrink-0": !layout().cut }}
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

export function RequestHeader(props: { tab: RequestTabState }) {
  const location = () => requestLocation(collectionState.collections, props.tab);
  const saved = () => location() !== undefined;
  let header!: HTMLDivElement;
  const [room, setRoom] = createSignal(0);
  onMount(() => {
    const measure = () => setRoom(header.clientWidth);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(header);
    onCleanup(() => observer.disconnect());
  });
  // The location has a line of its own above the name, the editor pane's whole width: a
  // request two folders deep reads whole in the default window. Below 24.5rem (the name's
  // least width beside the pill and both labelled buttons) the buttons keep their icons
  // only, so that the name stays editable.
  return (
    <div class="@container" ref={header}>
      <Show when={location()}>{(where) => <LocationTrail location={where()} room={room()} />}</Show>
      <div class="flex items-center gap-2">
        <input
          aria-label="Request Name"
          class="min-w-[8rem] flex-1 truncate rounded-md bg-transparent px-1 py-0.5 text-lg font-semibold text-primary outline-none hover:bg-hover focus:bg-hover"
          value={props.tab.name}
          onInput={(e) => updateActiveTabField("name", e.currentTarget.value)}
        />
        <Show when={!saved()}>
          <Pill colour="neutral" class="shrink-0">Not saved</Pill>
        </Show>
        <button class="btn btn-sm shrink-0" title="Code snippet: copy as cURL" aria-label="Code" onClick={() => void openCodeSnippet()}>
          <Code size={14} />
          <span class="hidden @min-[24.5rem]:inline">Code</span>
        </button>
        <button
          class="btn btn-sm shrink-0"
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
