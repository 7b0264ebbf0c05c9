import { createSignal, type JSX } from "solid-js";

/** Two side-by-side panes sized in percent of the width, with a drag handle between. */
export function SplitPanes(props: {
  leftId: string;
  rightId: string;
  initialLeft: number;
  minPercent: number;
  /** The left pane's own least width, when it differs from `minPercent`. */
  minLeftPercent?: number;
  left: JSX.Element;
  right: JSX.Element;
}) {
  const [left, setLeft] = createSignal(props.initialLeft);
  const [dragging, setDragging] = createSignal(false);
  let box!: HTMLDivElement;
  const down = (e: PointerEvent) => {
    if (e.button !== 0) return;
    (e.currentTarget as HTMLElement).setPointerCapture(e.pointerId);
    setDragging(true);
  };
  const move = (e: PointerEvent) => {
    if (!dragging()) return;
    const rect = box.getBoundingClientRect();
    const percent = ((e.clientX - rect.left) / rect.width) * 100;
    setLeft(Math.min(100 - props.minPercent, Math.max(props.minLeftPercent ?? props.minPercent, percent)));
  };
  return (
    <div ref={box} class="flex h-full min-h-0 w-full" classList={{ "select-none": dragging() }}>
      <div id={props.leftId} class="h-full min-w-0" style={{ width: `${left()}%` }}>
        {props.left}
      </div>
      <div
        role="separator"
        aria-orientation="vertical"
        class="group relative w-px shrink-0 cursor-col-resize bg-subtle"
        onPointerDown={down}
        onPointerMove={move}
        onPointerUp={() => setDragging(false)}
        onPointerCancel={() => setDragging(false)}
      >
        <span class="absolute inset-y-0 -left-1 -right-1 group-hover:bg-accent/30" classList={{ "bg-accent/30": dragging() }} />
      </div>
      <div id={props.rightId} class="h-full min-w-0 flex-1">
        {props.right}
      </div>
    </div>
  );
}
