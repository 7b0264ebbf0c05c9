// The node palette: one draggable item per kind (a click adds it at the canvas centre)
// and the "Saved Request" menu of the open collections' HTTP and GraphQL requests.

import { For, Show } from "solid-js";
import { DropdownMenu } from "@kobalte/core/dropdown-menu";
import { Bookmark, ChevronDown } from "lucide-solid";
import { collectionState } from "../../collections/collection_store";
import { Pill } from "../../ui/Pill";
import { methodColour } from "../../workbench/pills";
import { menuContentClass, pickAfterClose } from "../../shell/ContextMenu";
import { FLOW_NODE_DRAG_TYPE, FLOW_PALETTE } from "../flow_kinds";
import { FLOW_GLYPHS } from "../flow_glyphs";
import { addNode, addSavedRequestNode } from "../flow_store";
import { canvasCentre } from "../canvas/FlowCanvas";
import { runnableRequestGroups } from "./panel_texts";

/** Where a node added without a drop goes: its top left corner, by the canvas centre. */
function placeAtCentre(): { x: number; y: number } {
  const c = canvasCentre();
  return { x: c.x - 112, y: c.y - 40 };
}

function SavedRequestMenu() {
  const picking = pickAfterClose();
  const groups = () => runnableRequestGroups(collectionState.collections);
  return (
    <DropdownMenu gutter={4} placement="bottom-start">
      <DropdownMenu.Trigger
        class="btn btn-sm mt-1 !justify-between @max-[50rem]:!justify-center @max-[50rem]:!px-0"
        title="Run a request saved in a collection"
        aria-label="Saved Request"
        data-testid="flow-saved-request"
      >
        <span class="flex items-center gap-1.5">
          <Bookmark size={13} />
          <span class="@max-[50rem]:hidden">Saved Request</span>
        </span>
        <ChevronDown size={12} class="@max-[50rem]:hidden" />
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content class={`${menuContentClass} !max-h-[360px]`} aria-label="Saved Request" onCloseAutoFocus={picking.onCloseAutoFocus}>
          <Show
            when={groups().length > 0}
            fallback={
              <DropdownMenu.Item disabled class="menu-item text-muted" textValue="none">
                Save a request to a collection first.
              </DropdownMenu.Item>
            }
          >
            <For each={groups()}>
              {(group) => (
                <DropdownMenu.Group>
                  <DropdownMenu.GroupLabel class="px-2 pb-0.5 pt-1.5 text-xs font-semibold text-muted">{group.collection}</DropdownMenu.GroupLabel>
                  <For each={group.requests}>
                    {(request) => (
                      <DropdownMenu.Item
                        class="menu-item !justify-start !gap-2"
                        textValue={request.name}
                        onSelect={() =>
                          picking.pick(() => {
                            const at = placeAtCentre();
                            addSavedRequestNode(request.id, request.name, at.x, at.y);
                          })
                        }
                      >
                        <Pill colour={request.protocol === "graphql" ? "pink" : methodColour(request.method)} class="shrink-0">
                          {request.protocol === "graphql" ? "GQL" : request.method}
                        </Pill>
                        <span class="truncate">{request.name}</span>
                      </DropdownMenu.Item>
                    )}
                  </For>
                </DropdownMenu.Group>
              )}
            </For>
          </Show>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu>
  );
}

export function NodePalette() {
  return (
    <nav class="flex w-flow-palette shrink-0 flex-col gap-1 @max-[50rem]:w-9" aria-label="Nodes" data-testid="flow-palette">
      <span class="px-1 text-xs font-semibold uppercase tracking-wider text-secondary @max-[50rem]:sr-only">Nodes</span>
      <For each={FLOW_PALETTE}>
        {(entry) => {
          const Glyph = FLOW_GLYPHS[entry.kind];
          return (
            <button
              class="btn btn-sm !justify-start gap-1.5 @max-[50rem]:!justify-center @max-[50rem]:!px-0"
              draggable="true"
              title={`${entry.hint}. Drag onto the canvas or click to add.`}
              aria-label={entry.title}
              data-testid="flow-palette-item"
              onDragStart={(e) => {
                e.dataTransfer?.setData(FLOW_NODE_DRAG_TYPE, entry.kind);
                if (e.dataTransfer) e.dataTransfer.effectAllowed = "copy";
              }}
              onClick={() => {
                const at = placeAtCentre();
                addNode(entry.kind, at.x, at.y);
              }}
            >
              <Glyph size={13} class="shrink-0 text-secondary" />
              <span class="@max-[50rem]:hidden">{entry.title}</span>
            </button>
          );
        }}
      </For>
      <SavedRequestMenu />
      <p class="mt-2 px-1 text-xs text-muted @max-[50rem]:hidden">Drag a node onto the canvas, then drag from its right-side dot onto another node.</p>
    </nav>
  );
}
