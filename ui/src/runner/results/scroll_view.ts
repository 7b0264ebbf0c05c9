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
