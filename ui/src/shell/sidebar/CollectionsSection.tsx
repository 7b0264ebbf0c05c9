import { For, Show } from "solid-js";
import { workbenchState } from "../../workbench/state";
import { EmptyNote } from "../../ui/EmptyNote";

/** The collection list as the engine reports it, or the engine's answer when it could not. */
export function CollectionsSection() {
  return (
    <Show
      when={!workbenchState.collectionsError}
      fallback={
        <div class="m-3 rounded-xl border border-subtle bg-base p-3 text-[12px]" data-testid="collections-error">
          <div class="mb-1 font-semibold text-primary">Collections unavailable</div>
          <div class="break-words font-mono text-error">{workbenchState.collectionsError}</div>
        </div>
      }
    >
      <Show when={workbenchState.collections.length} fallback={<EmptyNote>No collections yet.</EmptyNote>}>
        <ul class="py-1">
          <For each={workbenchState.collections}>
            {(c) => (
              <li class="flex items-center justify-between px-4 py-1.5 text-[13px] hover:bg-hover">
                <span class="truncate">{c.name}</span>
                <span class="text-[11px] text-muted">{c.requests.length}</span>
              </li>
            )}
          </For>
        </ul>
      </Show>
    </Show>
  );
}
