// Following the newest row of a scrolling message list: new rows keep a following list at
// its end, a move up by the user stops following, and resuming scrolls back to the end.

import { createEffect, createSignal, on, type Accessor } from "solid-js";

export interface FollowScrollOptions {
  /** The scrolling element; read only once it is drawn. */
  scroller: () => HTMLElement;
  /** How many rows the list shows. */
  rowCount: Accessor<number>;
  /** Farther than this from the bottom, a move up stops following. */
  slackPx: number;
  /** Further values whose change keeps a following list at its end, besides the row count. */
  alsoOn?: Accessor<unknown>[];
  /** Scrolls the list to its end (by default to the scroller's full height). */
  toEnd?: () => void;
  /** Whether a list scrolled back to its end follows again (always, by default). */
  resumes?: () => boolean;
}

export interface FollowScroll {
  following: Accessor<boolean>;
  /** The scroll handler of the list. */
  onScroll: () => void;
  /** Follows again and scrolls to the end. */
  resume: () => void;
  /** Stops following if it follows, else resumes. */
  toggle: () => void;
}

export function createFollowScroll(options: FollowScrollOptions): FollowScroll {
  const [following, setFollowing] = createSignal(true);
  const toEnd =
    options.toEnd ??
    (() => {
      const scroller = options.scroller();
      if (scroller) scroller.scrollTop = scroller.scrollHeight;
    });
  createEffect(on([options.rowCount, ...(options.alsoOn ?? [])], () => {
    if (following()) requestAnimationFrame(toEnd);
  }));
  // Rows arriving grow the list under a still scrollTop, and a trim shortens it: only a
  // move up while no rows left is the user leaving the end.
  let lastTop = 0;
  let lastCount = 0;
  const onScroll = () => {
    const scroller = options.scroller();
    const top = scroller.scrollTop;
    const count = options.rowCount();
    const fromBottom = scroller.scrollHeight - top - scroller.clientHeight;
    if (fromBottom <= options.slackPx) setFollowing((was) => was || (options.resumes?.() ?? true));
    else if (top < lastTop && count >= lastCount) setFollowing(false);
    lastTop = top;
    lastCount = count;
  };
  const resume = () => {
    setFollowing(true);
    requestAnimationFrame(toEnd);
  };
  const toggle = () => {
    if (following()) setFollowing(false);
    else resume();
  };
  return { following, onScroll, resume, toggle };
}
