// Strips of tabs that scroll sideways once they hold more than their width (the request
// tabs, the editor's sections, the response's sub-tabs): the edge past which more tabs lie
// is marked (the style sheet fades it), a wheel over the strip scrolls it, and a tab that
// becomes selected is brought into view.

import { createEffect, on, onCleanup, onMount } from "solid-js";

/** Keeps `data-more-left` / `data-more-right` on the strip while tabs lie past that edge,
 *  tells `onOverflow` whether any tab lies past either, and turns a vertical wheel over an
 *  overflowing strip into sideways scrolling. Call it while the owning component is set
 *  up; it ends with the component. */
export function useScrollStrip(strip: () => HTMLElement | undefined, onOverflow?: (overflowing: boolean) => void): void {
  onMount(() => {
    const el = strip();
    if (!el) return;
    const mark = () => {
      const max = el.scrollWidth - el.clientWidth;
      el.toggleAttribute("data-more-left", el.scrollLeft > 1);
      el.toggleAttribute("data-more-right", el.scrollLeft < max - 1);
      onOverflow?.(max > 1);
    };
    const wheel = (e: WheelEvent) => {
      if (el.scrollWidth <= el.clientWidth || Math.abs(e.deltaX) >= Math.abs(e.deltaY)) return;
      e.preventDefault();
      el.scrollLeft += e.deltaY;
    };
    const resized = new ResizeObserver(mark);
    resized.observe(el);
    // Tabs come and go, and their labels change (counts, a live stream's marker).
    const changed = new MutationObserver(mark);
    changed.observe(el, { childList: true, subtree: true, characterData: true });
    el.addEventListener("scroll", mark, { passive: true });
    el.addEventListener("wheel", wheel, { passive: false });
    mark();
    onCleanup(() => {
      resized.disconnect();
      changed.disconnect();
      el.removeEventListener("scroll", mark);
      el.removeEventListener("wheel", wheel);
    });
  });
}

/** Scrolls the tab's strip (its nearest sideways-scrolling ancestor) by the least that
 *  shows the whole tab clear of the faded edges. */
export function revealInStrip(tab: HTMLElement): void {
  let strip = tab.parentElement;
  while (strip && getComputedStyle(strip).overflowX !== "auto") strip = strip.parentElement;
  if (!strip || strip.scrollWidth <= strip.clientWidth) return;
  const fade = parseFloat(getComputedStyle(strip).getPropertyValue("--strip-fade")) || 0;
  const box = strip.getBoundingClientRect();
  const r = tab.getBoundingClientRect();
  if (r.left < box.left + fade) strip.scrollLeft -= box.left + fade - r.left;
  else if (r.right > box.right - fade) strip.scrollLeft += r.right - (box.right - fade);
}

/** Brings the tab into its strip's view whenever `selected` turns true, and at once when it
 *  is true from the start (a tab added as the selected one). */
export function revealWhenSelected(tab: HTMLElement, selected: () => boolean): void {
  createEffect(on(selected, (now) => now && revealInStrip(tab)));
}
