// The hover card of a `{{...}}` reference: after 250 ms of rest, above it, in the page
// body so that no field clips it.

import type { Extension } from "@codemirror/state";
import { hoverTooltip, tooltips } from "@codemirror/view";
import { render } from "solid-js/web";
import { createComponent } from "solid-js";
import { HoverCard } from "./HoverCard";
import { findRefs } from "./template_refs";

export function hoverCards(): Extension {
  return [
    tooltips({ parent: document.body }),
    hoverTooltip(
      (view, pos) => {
        const ref = findRefs(view.state.doc.toString()).find((r) => pos >= r.from && pos <= r.to);
        if (!ref || ref.name.startsWith("$chain")) return null;
        return {
          pos: ref.from,
          end: ref.to,
          above: true,
          create: () => {
            const dom = document.createElement("div");
            dom.className = "cm-hover-card";
            const dispose = render(() => createComponent(HoverCard, { name: ref.name }), dom);
            return { dom, destroy: dispose };
          },
        };
      },
      { hoverTime: 250 },
    ),
  ];
}
