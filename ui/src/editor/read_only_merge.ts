// What every read-only merge view of the page shares: each side's line numbers, wrapping,
// highlighting and label, and the language's highlighting added to both sides once it
// has loaded.

import type { MergeView } from "@codemirror/merge";
import { EditorState, StateEffect, type Extension } from "@codemirror/state";
import { EditorView, lineNumbers } from "@codemirror/view";
import { codeHighlight } from "./code_highlight";
import { loadLanguage } from "./languages";

/** One side, read-only, labelled `label`; `extra` goes before the label. */
export function readOnlyMergeSide(label: string, extra: readonly Extension[] = []): Extension[] {
  return [
    EditorState.readOnly.of(true),
    EditorView.editable.of(false),
    EditorView.lineWrapping,
    lineNumbers(),
    codeHighlight,
    ...extra,
    EditorView.contentAttributes.of({ "aria-label": label }),
  ];
}

/** Highlights both sides as `language` once it has loaded, unless the view is gone by then. */
export function highlightMergeSides(view: () => MergeView | undefined, language: string): void {
  void loadLanguage(language).then((mode) => {
    const shown = view();
    if (!shown) return;
    for (const editor of [shown.a, shown.b]) editor.dispatch({ effects: StateEffect.appendConfig.of(mode) });
  });
}
