// "Run order": the requests of the scope in the order they run, one 36 px row each, drawn
// virtually. Rows move by dragging the handle, by Alt+↑ / Alt+↓ or by their move buttons;
// Space, Enter or a click on the name includes or leaves a request out.

import { createSignal, For, onCleanup, Show } from "solid-js";
import { createVirtualizer } from "@tanstack/solid-virtual";
import { ArrowDown, ArrowUp, GripVertical, ListOrdered } from "lucide-solid";
import type { SavedRequestItem } from "../../gen/commands";
import {
  moveRequest,
  resetOrder,
  runLocked,
  runnerCollection,
  runnerState,
  runOrderChanged,
  runOrderedRequests,
  runSelectedRequests,
  selectAllRequests,
  toggleRequest,
} from "../runner_store";
import { folderLabel } from "../runner_derive";
import { MethodTag } from "../MethodTag";
import { LINK_BUTTON } from "../runner_classes";

export const RUN_ROW_HEIGHT = 36;
const EDGE_ZONE = 24;
const EDGE_STEP = 12;

interface Drag {
  from: number;
  target: number;
}

export function RunOrderList() {
  let scroller!: HTMLDivElement;
  const rows = () => runOrderedRequests();
  const [drag, setDrag] = createSignal<Drag | null>(null);
  const virtualizer = createVirtualizer({
    get count() {
      return rows().length;
    },
    getScrollElement: () => scroller,
    estimateSize: () => RUN_ROW_HEIGHT,
    overscan: 12,
  });

  const focusRow = (index: number) => {
    virtualizer.scrollToIndex(index, { align: "auto" });
    // The row may only exist once the list drew it in its new place.
    const tryFocus = (left: number) => {
      const el = scroller.querySelector<HTMLElement>(`[data-run-row="${index}"]`);
      if (el) el.focus();
      else if (left > 0) requestAnimationFrame(() => tryFocus(left - 1));
    };
    queueMicrotask(() => tryFocus(10));
  };

  const move = (from: number, to: number) => {
    if (runLocked() || to < 0 || to >= rows().length) return;
    moveRequest(from, to);
    focusRow(to);
  };

  const onKey = (event: KeyboardEvent, index: number, request: SavedRequestItem) => {
    if (runLocked()) return;
    if (event.altKey && (event.key === "ArrowUp" || event.key === "ArrowDown")) {
      event.preventDefault();
      move(index, index + (event.key === "ArrowUp" ? -1 : 1));
    } else if (!event.altKey && (event.key === " " || event.key === "Enter")) {
      event.preventDefault();
      toggleRequest(request.id);
    }
  };

  const targetAt = (clientY: number) => {
    const top = scroller.getBoundingClientRect().top;
    const index = Math.floor((clientY - top + scroller.scrollTop) / RUN_ROW_HEIGHT);
    return Math.max(0, Math.min(rows().length - 1, index));
  };

  const startDrag = (event: PointerEvent, index: number) => {
    if (event.button !== 0 || runLocked()) return;
    event.preventDefault();
    setDrag({ from: index, target: index });
    let lastY = event.clientY;
    const edgeScroll = () => {
      const box = scroller.getBoundingClientRect();
      if (lastY < box.top + EDGE_ZONE) scroller.scrollTop -= EDGE_STEP;
      else if (lastY > box.bottom - EDGE_ZONE) scroller.scrollTop += EDGE_STEP;
      else return;
      setDrag((d) => d && { ...d, target: targetAt(lastY) });
    };
    const timer = setInterval(edgeScroll, 30);
    const onMove = (e: PointerEvent) => {
      lastY = e.clientY;
      setDrag((d) => d && { ...d, target: targetAt(e.clientY) });
      edgeScroll();
    };
    const finish = (commit: boolean) => {
      clearInterval(timer);
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("keydown", onEscape, true);
      const d = drag();
      setDrag(null);
      if (commit && d && d.from !== d.target && !runLocked()) moveRequest(d.from, d.target);
    };
    const onUp = () => finish(true);
    const onEscape = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      finish(false);
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("keydown", onEscape, true);
    onCleanup(() => finish(false));
  };

  const excluded = (id: string) => runnerState.excluded.includes(id);

  return (
    <section aria-label="Run order" class="flex h-full min-h-0 flex-col rounded-xl border border-subtle bg-panel" data-testid="run-order">
      <header class="flex flex-wrap items-center gap-2 border-b border-subtle px-3 py-2">
        <ListOrdered size={15} class="text-secondary" />
        <h2 class="text-md font-semibold text-primary">Run order</h2>
        <span class="text-sm text-secondary" data-testid="run-order-count">
          {`${runSelectedRequests().length} of ${rows().length} selected · runs top to bottom · drag ⋮⋮ to reorder`}
        </span>
        <span class="ml-auto flex gap-2 text-sm">
          <button class={LINK_BUTTON} disabled={runLocked()} onClick={() => selectAllRequests(true)}>Select all</button>
          <button class={LINK_BUTTON} disabled={runLocked()} onClick={() => selectAllRequests(false)}>Deselect all</button>
          <button class={LINK_BUTTON} title="Back to the collection's order" disabled={runLocked() || !runOrderChanged()} onClick={resetOrder}>
            Reset order
          </button>
        </span>
      </header>
      <Show
        when={rows().length > 0}
        fallback={<p class="p-4 text-md text-secondary">No HTTP or GraphQL requests in this collection / folder.</p>}
      >
        <div
          ref={scroller}
          role="listbox"
          aria-label="Run order"
          aria-multiselectable="true"
          class="run-order-scroller min-h-[220px] flex-1 overflow-auto"
          data-testid="run-order-list"
        >
          <div class="relative w-full" style={{ height: `${virtualizer.getTotalSize()}px` }}>
            <For each={virtualizer.getVirtualItems()}>
              {(item) => (
                <Show when={rows()[item.index]} keyed>
                  {(request) => {
                    const index = item.index;
                    const name = request.name;
                    const d = () => drag();
                    const folder = () => (request.folder_path ? folderLabel(runnerCollection(), request.folder_path) : "");
                    return (
                      <div
                        role="option"
                        tabIndex={0}
                        aria-selected={!excluded(request.id)}
                        data-run-row={index}
                        data-testid="run-order-row"
                        class="group absolute left-0 top-0 flex w-full items-center gap-2 border-b border-subtle px-2 text-md outline-none focus-visible:bg-hover hover:bg-hover"
                        classList={{
                          "opacity-45": d()?.from === index,
                          "border-t-2 !border-t-accent": !!d() && d()!.target === index && d()!.target < d()!.from,
                          "border-b-2 !border-b-accent": !!d() && d()!.target === index && d()!.target > d()!.from,
                        }}
                        style={{ height: `${RUN_ROW_HEIGHT}px`, transform: `translateY(${item.start}px)` }}
                        onKeyDown={(e) => onKey(e, index, request)}
                      >
                        <span
                          class="cursor-grab text-muted"
                          title="Drag to reorder (or Alt+↑ / Alt+↓)"
                          data-testid="run-order-handle"
                          onPointerDown={(e) => startDrag(e, index)}
                        >
                          <GripVertical size={14} />
                        </span>
                        <input
                          type="checkbox"
                          aria-label={`Run ${name}`}
                          checked={!excluded(request.id)}
                          disabled={runLocked()}
                          tabIndex={-1}
                          onChange={() => toggleRequest(request.id)}
                        />
                        <span class="flex min-w-0 flex-1 items-center gap-2" classList={{ "opacity-50": excluded(request.id) }}>
                          <span class="w-6 text-right font-mono text-sm text-muted">{index + 1}</span>
                          <MethodTag method={request.method} />
                          <span class="min-w-0 cursor-pointer truncate text-primary" onClick={() => !runLocked() && toggleRequest(request.id)}>
                            {name}
                          </span>
                          <Show when={folder()}>
                            <span class="truncate text-sm text-muted">{folder()}</span>
                          </Show>
                        </span>
                        <span class="invisible flex gap-1 group-hover:visible group-focus-within:visible group-focus:visible" classList={{ "opacity-50": excluded(request.id) }}>
                          <button
                            class="icon-btn"
                            aria-label={`Move ${name} up`}
                            title={`Move ${name} up`}
                            tabIndex={-1}
                            disabled={runLocked() || index === 0}
                            onClick={() => move(index, index - 1)}
                          >
                            <ArrowUp size={13} />
                          </button>
                          <button
                            class="icon-btn"
                            aria-label={`Move ${name} down`}
                            title={`Move ${name} down`}
                            tabIndex={-1}
                            disabled={runLocked() || index === rows().length - 1}
                            onClick={() => move(index, index + 1)}
                          >
                            <ArrowDown size={13} />
                          </button>
                        </span>
                      </div>
                    );
                  }}
                </Show>
              )}
            </For>
          </div>
        </div>
      </Show>
      <p class="border-t border-subtle px-3 py-2 text-sm text-secondary">
        Scripts can change the order during a run: <code class="font-mono">pm.execution.setNextRequest("Request name")</code> jumps to a
        request, <code class="font-mono">setNextRequest(null)</code> ends the iteration, <code class="font-mono">pm.execution.skipRequest()</code> skips
        one.
      </p>
    </section>
  );
}
