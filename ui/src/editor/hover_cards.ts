// The hover card of a `{{...}}` reference: after 250 ms of rest, above it, in the page
// body so that no field clips it.

import type { Extension } from "@codemirror/state";
import { closeHoverTooltips, hoverTooltip, tooltips, type EditorView } from "@codemirror/view";
import { render } from "solid-js/web";
import { createComponent } from "solid-js";
import { parseChainToken } from "../chaining/chain_token";
import { ChainHoverCard } from "./ChainHoverCard";
import { editChainAt } from "./chain_pills";
import { HoverCard } from "./HoverCard";
import { findRefs, type TemplateRef } from "./template_refs";

function chainCard(view: EditorView, ref: TemplateRef) {
  const original = view.state.sliceDoc(ref.from, ref.to);
  const stillThere = () => ref.to <= view.state.doc.length && view.state.sliceDoc(ref.from, ref.to) === original;
  return createComponent(ChainHoverCard, {
    name: ref.name,
    onEdit: () => {
      view.dispatch({ effects: closeHoverTooltips });
      // "Pick again…" on a reference that does not read starts from the dialog's defaults.
      editChainAt(view, ref.from, ref.to, parseChainToken(ref.name));
    },
    onRemove: () => {
      view.dispatch({ effects: closeHoverTooltips });
      if (stillThere() && !view.state.readOnly) view.dispatch({ changes: { from: ref.from, to: ref.to } });
    },
  });
}

/** Closes the card once the pointer is over neither the card nor the editor. The editor
 *  closes it on the pointer leaving either, but a leave is only seen while the pointer is
 *  over the card: when the card changes size under a resting pointer (its variable just
 *  added), the pointer can be elsewhere without having left it, and the card would stay
 *  open over whatever lies beneath. Answers the function that stops watching. */
function closeWhenPointerLeaves(view: EditorView, card: HTMLElement): () => void {
  const check = (e: PointerEvent) => {
    const target = e.target instanceof Node ? e.target : null;
    if (target && (card.contains(target) || view.dom.contains(target))) return;
    view.dispatch({ effects: closeHoverTooltips });
  };
  document.addEventListener("pointermove", check, true);
  document.addEventListener("pointerdown", check, true);
  return () => {
    document.removeEventListener("pointermove", check, true);
    document.removeEventListener("pointerdown", check, true);
  };
}

export function hoverCards(): Extension {
  return [
    tooltips({ parent: document.body }),
    hoverTooltip(
      (view, pos) => {
        const ref = findRefs(view.state.doc.toString()).find((r) => pos >= r.from && pos <= r.to);
        if (!ref) return null;
        return {
          pos: ref.from,
          end: ref.to,
          above: true,
          create: () => {
            const dom = document.createElement("div");
            dom.className = "cm-hover-card";
            const dispose = render(
              () => (ref.name.startsWith("$chain") ? chainCard(view, ref) : createComponent(HoverCard, { name: ref.name })),
              dom,
            );
            const stopWatching = closeWhenPointerLeaves(view, dom);
            return {
              dom,
              destroy: () => {
                stopWatching();
                dispose();
              },
            };
          },
        };
      },
      { hoverTime: 250 },
    ),
  ];
}
