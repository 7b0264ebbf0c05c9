// Where the code editor's insert-snippet operation puts a block of text.

import type { EditorState, TransactionSpec } from "@codemirror/state";

/** The change that inserts `text` as a block: on a blank caret line it replaces the
 *  selection, otherwise it goes on a new line after the caret's line. A line break
 *  follows the block unless the text ends with one or the block ends the document, so
 *  that what followed stays on its own line. The caret goes after the block. */
export function snippetInsertion(state: EditorState, text: string): TransactionSpec {
  const range = state.selection.main;
  const line = state.doc.lineAt(range.head);
  const blank = line.text.trim() === "";
  const from = blank ? range.from : line.to;
  const to = blank ? range.to : line.to;
  const lead = blank ? "" : "\n";
  const tail = !text.endsWith("\n") && to < state.doc.length ? "\n" : "";
  const insert = lead + text + tail;
  return { changes: { from, to, insert }, selection: { anchor: from + lead.length + text.length }, scrollIntoView: true };
}
