// The icons of a node's state badge, made once and copied: hundreds of cards gain their
// badge in the frame a run lands, and a copy of finished markup costs a fraction of
// building an icon component per card (its props, memos and attribute spreads).

import { createRoot, type JSX } from "solid-js";
import { Check } from "lucide-solid";
import { Spinner } from "../../ui/Spinner";

/** A function answering fresh copies of the element `make` renders (made on first use). */
function stamp(make: () => JSX.Element): () => Node {
  let made: Node | undefined;
  return () => {
    // The root lives as long as the page: the markup never changes, so it is never disposed.
    made ??= createRoot(() => make() as Node);
    return made.cloneNode(true);
  };
}

/** The running badge's spinner. */
export const runningIcon = stamp(() => Spinner({ size: 11 }));
/** The passed badge's check mark. */
export const successIcon = stamp(() => Check({ size: 11 }));
