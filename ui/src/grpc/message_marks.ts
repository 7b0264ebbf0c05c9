// Error marks in the message composer: each problem of the latest check underlined from
// its `from` to its `to` (at least one character), its path and message as the tooltip.

import { StateEffect, StateField, type Extension } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet } from "@codemirror/view";

export interface ProblemMark {
  from: number;
  to: number;
  text: string;
}

/** The marks of the problems that carry a position, clamped to a text of `length`. */
export function problemMarks(
  issues: readonly { path: string; message: string; from: number | null; to: number | null }[],
  length: number,
): ProblemMark[] {
  const marks: ProblemMark[] = [];
  for (const issue of issues) {
    if (issue.from === null) continue;
    const from = Math.min(Math.max(0, issue.from), length);
    const to = Math.min(Math.max(issue.to ?? from, from + 1), length);
    if (to <= from) continue;
    marks.push({ from, to, text: `${issue.path}: ${issue.message}` });
  }
  return marks.sort((a, b) => a.from - b.from || a.to - b.to);
}

const setMarks = StateEffect.define<ProblemMark[]>();

const markField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(marks, tr) {
    let next = marks.map(tr.changes);
    for (const effect of tr.effects) {
      if (!effect.is(setMarks)) continue;
      const length = tr.state.doc.length;
      next = Decoration.set(
        effect.value
          .filter((m) => m.to <= length)
          .map((m) =>
            Decoration.mark({
              class: "cm-grpc-problem",
              attributes: { title: m.text, "data-problem": m.text },
            }).range(m.from, m.to),
          ),
        true,
      );
    }
    return next;
  },
  provide: (field) => EditorView.decorations.from(field),
});

const markTheme = EditorView.baseTheme({
  ".cm-grpc-problem": {
    textDecoration: "underline wavy var(--badge-rose-text)",
    textDecorationSkipInk: "none",
    textUnderlineOffset: "3px",
  },
});

/** The composer's marks extension, and the way to replace its marks. */
export function messageMarks(): { extension: Extension; show: (marks: ProblemMark[]) => void } {
  let view: EditorView | null = null;
  let pending: ProblemMark[] | null = null;
  const plugin = ViewPlugin.define((v) => {
    view = v;
    if (pending) {
      const marks = pending;
      pending = null;
      queueMicrotask(() => v.dispatch({ effects: setMarks.of(marks) }));
    }
    return {
      destroy() {
        if (view === v) view = null;
      },
    };
  });
  return {
    extension: [markField, markTheme, plugin],
    show(marks) {
      if (view) view.dispatch({ effects: setMarks.of(marks) });
      else pending = marks;
    },
  };
}
