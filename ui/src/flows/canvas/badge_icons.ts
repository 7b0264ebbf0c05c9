// The icons of a node's state badge, made once and copied into every card with its own
// class (the stylesheet shows the one of the card's state): a flow opens with hundreds of
// cards, and a copy of finished markup costs a fraction of building an icon component per
// card (its props, memos and attribute spreads).

import { createRoot, type JSX } from "solid-js";
import { Check } from "lucide-solid";
import { Spinner } from "../../ui/Spinner";

/** A function answering fresh copies of the element `make` renders (made on first use),
 *  each also of `className`. */
function stamp(make: () => JSX.Element, className: string): () => Element {
  let made: Element | undefined;
  return () => {
    // The root lives as long as the page: the markup never changes, so it is never disposed.
    made ??= createRoot(() => make() as Element);
    const copy = made.cloneNode(true) as Element;
    copy.classList.add(className);
    return copy;
  };
}

/** The running badge's spinner. */
export const runningIcon = stamp(() => Spinner({ size: 11 }), "flow-badge-spinner");
/** The passed badge's check mark. */
export const successIcon = stamp(() => Check({ size: 11 }), "flow-badge-check");
