import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createRoot, createSignal } from "solid-js";
import { createFollowScroll } from "./follow_scroll";

/** A scrolling element of 100 px showing a list of `height` px. */
function fakeScroller(height: number) {
  return { scrollTop: 0, scrollHeight: height, clientHeight: 100 };
}

describe("createFollowScroll", () => {
  beforeEach(() => {
    vi.stubGlobal("requestAnimationFrame", (run: () => void) => {
      run();
      return 0;
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  function setup(extra?: () => unknown) {
    const el = fakeScroller(1000);
    const [rows, setRows] = createSignal(10);
    let dispose!: () => void;
    const follow = createRoot((d) => {
      dispose = d;
      return createFollowScroll({
        scroller: () => el as unknown as HTMLElement,
        rowCount: rows,
        slackPx: 45,
        alsoOn: extra ? [extra] : undefined,
      });
    });
    return { el, setRows, follow, dispose };
  }

  it("keeps a following list at its end as rows arrive", () => {
    const { el, setRows, follow, dispose } = setup();
    el.scrollHeight = 1300;
    setRows(13);
    expect(follow.following()).toBe(true);
    expect(el.scrollTop).toBe(1300);
    dispose();
  });

  it("stops following on a move up away from the end, not on rows arriving or a trim", () => {
    const { el, setRows, follow, dispose } = setup();
    el.scrollTop = 900;
    follow.onScroll();
    // Rows arrive under a still scrollTop: the list is now far from its end, still following.
    el.scrollHeight = 2000;
    setRows(20);
    el.scrollTop = 900;
    follow.onScroll();
    expect(follow.following()).toBe(true);
    // A trim shortens the list and moves scrollTop up: still following.
    setRows(5);
    el.scrollTop = 500;
    el.scrollHeight = 2000;
    follow.onScroll();
    expect(follow.following()).toBe(true);
    // The user scrolls up with no rows gone.
    el.scrollTop = 200;
    follow.onScroll();
    expect(follow.following()).toBe(false);
    // Rows arriving leave a list that does not follow where it is.
    setRows(6);
    expect(el.scrollTop).toBe(200);
    // Back near the end, it follows again.
    el.scrollTop = 1860;
    follow.onScroll();
    expect(follow.following()).toBe(true);
    dispose();
  });

  it("resumes and toggles, scrolling to the end on resuming", () => {
    const { el, follow, dispose } = setup();
    follow.toggle();
    expect(follow.following()).toBe(false);
    el.scrollTop = 0;
    follow.toggle();
    expect(follow.following()).toBe(true);
    expect(el.scrollTop).toBe(1000);
    el.scrollTop = 0;
    follow.toggle();
    follow.resume();
    expect(follow.following()).toBe(true);
    expect(el.scrollTop).toBe(1000);
    dispose();
  });

  it("also scrolls to the end when a further watched value changes", () => {
    const [open, setOpen] = createSignal(false);
    const { el, dispose } = setup(open);
    el.scrollTop = 0;
    setOpen(true);
    expect(el.scrollTop).toBe(1000);
    dispose();
  });
});
