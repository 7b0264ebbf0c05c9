// The visible window of a scrolling list, read on every scroll and resize of its scroller.
import { onCleanup } from "solid-js";

export type ScrollView = { top: number; height: number };

/** Calls `setView` with the scroller's window (its scroll offset less `headerHeight`, never
 *  below 0, and its height) on each scroll and resize, until the owner is cleaned up. */
export function followScrollView(scroller: HTMLElement, setView: (view: ScrollView) => void, headerHeight = 0): void {
  const read = () => setView({ top: Math.max(0, scroller.scrollTop - headerHeight), height: scroller.clientHeight });
  scroller.addEventListener("scroll", read, { passive: true });
  const resized = new ResizeObserver(read);
  resized.observe(scroller);
  onCleanup(() => {
    scroller.removeEventListener("scroll", read);
    resized.disconnect();
  });
}

export type ItemRange = readonly [first: number, end: number];

/** Waits two frames: the callback runs once a frame has gone by after this one. */
function afterNextFrame(callback: () => void): void {
  requestAnimationFrame(() => requestAnimationFrame(callback));
}

/** Which items a virtual list draws: those in view and a margin around them, except just
 *  after a jump (none of the items drawn before is in view now), when only those in view are
 *  drawn and the margin follows once a frame has gone by without another jump. A fast scroll
 *  jumps every frame, and its margin would be drawn only to be dropped in the next. The list
 *  drawn again with the same view meanwhile (rows arrived, the view did not move) keeps
 *  waiting for the margin too. */
export class DrawnRange {
  private drawn: ItemRange = [0, 0];
  private picks = 0;
  /** A margin is to come: the view has not moved since the jump. */
  private waiting = false;

  /** `redraw` asks the list to draw again (it then calls `pick` with the same view). */
  constructor(
    private readonly redraw: () => void,
    private readonly later: (callback: () => void) => void = afterNextFrame,
  ) {}

  /** The range to draw, given the items in view and those with the margin. */
  pick(inView: ItemRange, withMargin: ItemRange): ItemRange {
    const [first, end] = inView;
    const [drawnFirst, drawnEnd] = this.drawn;
    if (this.waiting && first === drawnFirst && end === drawnEnd) return this.drawn;
    const jumped = drawnEnd > drawnFirst && end > first && (end <= drawnFirst || first >= drawnEnd);
    const at = ++this.picks;
    this.drawn = jumped ? inView : withMargin;
    this.waiting = jumped;
    if (jumped) {
      this.later(() => {
        if (at !== this.picks) return;
        this.waiting = false;
        this.redraw();
      });
    }
    return this.drawn;
  }

  /** Drops a margin still to come (the list is gone). */
  dispose(): void {
    this.picks++;
    this.waiting = false;
  }
}
