// `{{$chain(...)}}` references drawn as pills, and the ways a field hands a reference to
// the chain dialog and takes the finished one back.

import { RangeSetBuilder, type Extension } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { chainingTabCollectionId, openChainDialog } from "../chaining/chain_dialog_store";
import { chainPillLabel, parseChainToken, type ChainSelection } from "../chaining/chain_token";
import { savedRequestById } from "../chaining/saved_requests";
import { refreshRefs } from "./refresh_refs";
import { findRefs } from "./template_refs";

/** Opens the dialog on the reference at [from, to); its pick replaces that text only if
 *  the field still holds it there. */
export function editChainAt(view: EditorView, from: number, to: number, start: ChainSelection | undefined): void {
  const original = view.state.sliceDoc(from, to);
  openChainDialog({
    start,
    onPick: (token) => {
      if (!view.dom.isConnected || to > view.state.doc.length || view.state.sliceDoc(from, to) !== original) return;
      view.dispatch({ changes: { from, to, insert: token }, selection: { anchor: from + token.length } });
      view.focus();
    },
  });
}

/** Opens the dialog for the field's selection: the pick replaces what is selected when it
 *  arrives (or goes in at the caret), and the caret follows it. */
export function insertChainAtSelection(view: EditorView): void {
  openChainDialog({
    onPick: (token) => {
      if (!view.dom.isConnected) return;
      view.dispatch(view.state.replaceSelection(token));
      view.focus();
    },
  });
}

/** Opens the dialog for a position; the pick goes in there (clamped to the text). */
export function insertChainAt(view: EditorView, pos: number): void {
  openChainDialog({
    onPick: (token) => {
      if (!view.dom.isConnected) return;
      const at = Math.min(pos, view.state.doc.length);
      view.dispatch({ changes: { from: at, insert: token }, selection: { anchor: at + token.length } });
      view.focus();
    },
  });
}

class ChainPill extends WidgetType {
  constructor(
    readonly label: string,
    readonly broken: boolean,
  ) {
    super();
  }

  override eq(other: ChainPill): boolean {
    return other.label === this.label && other.broken === this.broken;
  }

  toDOM(view: EditorView): HTMLElement {
    const pill = document.createElement("span");
    pill.className = this.broken ? "cm-chain-pill cm-chain-pill-broken" : "cm-chain-pill";
    pill.setAttribute("role", "button");
    pill.setAttribute("aria-label", `Chained value ${this.label}. Click to edit.`);
    pill.textContent = `🔗 ${this.label}`;
    pill.addEventListener("mousedown", (event) => {
      if (event.button !== 0 || view.state.readOnly) return;
      event.preventDefault();
      // The pill's place is looked up when pressed: edits before it move it.
      const pos = view.posAtDOM(pill);
      const ref = findRefs(view.state.doc.toString()).find((r) => r.from === pos);
      if (ref) editChainAt(view, ref.from, ref.to, parseChainToken(ref.name));
    });
    return pill;
  }
}

function buildPills(view: EditorView): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  for (const ref of findRefs(view.state.doc.toString())) {
    if (!ref.name.startsWith("$chain")) continue;
    const selection = parseChainToken(ref.name);
    const request = selection && savedRequestById(selection.requestId, chainingTabCollectionId());
    const widget = new ChainPill(chainPillLabel(selection, request?.name), !selection || !request);
    builder.add(ref.from, ref.to, Decoration.replace({ widget }));
  }
  return builder.finish();
}

/** Chain references as atomic pills: the caret steps over one as a unit and one
 *  Backspace or Delete removes the whole reference. */
export function chainPills(): Extension {
  const plugin = ViewPlugin.fromClass(
    class {
      pills: DecorationSet;
      constructor(view: EditorView) {
        this.pills = buildPills(view);
      }
      update(update: ViewUpdate) {
        const refreshed = update.transactions.some((tr) => tr.effects.some((e) => e.is(refreshRefs)));
        if (update.docChanged || refreshed) this.pills = buildPills(update.view);
      }
    },
    { decorations: (v) => v.pills },
  );
  return [plugin, EditorView.atomicRanges.of((view) => view.plugin(plugin)?.pills ?? Decoration.none)];
}
