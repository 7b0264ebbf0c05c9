import { Code, Folder, Save } from "lucide-solid";
import { For, Show } from "solid-js";
import type { RequestTabState } from "../workbench/tab_types";
import { updateActiveTabField } from "../workbench/tab_actions";
import { saveActiveTabToCollection } from "../collections/tab_saving";
import { collectionState } from "../collections/collection_store";
import { requestLocation, type RequestLocation } from "../collections/lookups";
import { Pill } from "../ui/Pill";
import { openCodeSnippet } from "../workbench/save_actions";

/** Where the saved request lies: the collection, then each folder followed by a muted "/".
 *  In a narrow pane it gives way before the name does: its names are cut, with the whole
 *  location as the tooltip. */
function LocationTrail(props: { location: RequestLocation }) {
  const whole = () => [props.location.collectionName, ...props.location.folders].join(" / ");
  return (
    <div class="flex min-w-0 max-w-[45%] shrink items-center gap-1 text-sm text-secondary" title={whole()} data-testid="request-location">
      <Folder size={14} class="shrink-0" />
      <span class="min-w-0 truncate font-medium">{props.location.collectionName}</span>
      <For each={props.location.folders}>
        {(name) => (
          <>
            <span class="min-w-0 truncate">{name}</span>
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
  // Below 24.5rem (the name's least width beside the pill and both labelled buttons) the
  // buttons keep their icons only, so that the name stays editable; the name keeps 8rem
  // beside the location.
  return (
    <div class="@container">
      <div class="flex items-center gap-2">
        <Show when={location()}>{(where) => <LocationTrail location={where()} />}</Show>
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
