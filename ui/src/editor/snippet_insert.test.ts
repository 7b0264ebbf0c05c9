import { describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import { snippetInsertion } from "./snippet_insert";

/** Applies the insertion to `doc`, whose caret is "|" (or a selection "[…]"), and shows
 *  the result with its caret. */
function insert(doc: string, text: string): string {
  const caret = doc.indexOf("|");
  const [anchor, head, plain] =
    caret >= 0 ? [caret, caret, doc.replace("|", "")] : [doc.indexOf("["), doc.indexOf("]") - 1, doc.replace("[", "").replace("]", "")];
  const state = EditorState.create({ doc: plain, selection: { anchor, head } });
  const next = state.update(snippetInsertion(state, text)).state;
  const at = next.selection.main.head;
  return next.doc.sliceString(0, at) + "|" + next.doc.sliceString(at);
}

describe("insert snippet", () => {
  it("goes on a new line after a non-blank caret line, in place on a blank one", () => {
    const cases: [string, string, string][] = [
      ["|", "a();", "a();|"],
      ["ab|cd", "a();", "abcd\na();|"],
      ["ab|cd\nef", "a();", "abcd\na();|\n\nef"],
      ["x\n|\ny", "a();", "x\na();|\n\ny"],
      ["x\n  |\ny", "a();", "x\n  a();|\n\ny"],
      ["x\n|", "a();", "x\na();|"],
      ["ab|cd", "a();\nb();\n", "abcd\na();\nb();\n|"],
      ["x\n[  ]\ny", "a();", "x\na();|\n\ny"],
    ];
    for (const [doc, text, expected] of cases) expect(insert(doc, text), JSON.stringify(doc)).toBe(expected);
  });
});
