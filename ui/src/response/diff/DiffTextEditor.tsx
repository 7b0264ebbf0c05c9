// The two formatted bodies side by side, read-only, marked with the engine's changed
// ranges and changed lines. Nothing is diffed here: the merge view is handed the
// engine's chunks instead of computing its own.

import { onCleanup, onMount } from "solid-js";
import { Chunk, MergeView, goToNextChunk, goToPreviousChunk } from "@codemirror/merge";
import { EditorState, RangeSetBuilder, type Extension, type Text } from "@codemirror/state";
import { Decoration, EditorView } from "@codemirror/view";
import { highlightMergeSides, readOnlyMergeSide } from "../../editor/read_only_merge";
import type { BodyDiff } from "../../gen/commands";
import { engineChunks } from "./engine_chunks";
import { lineMarks, validChunks } from "./diff_texts";
import type { DiffNavigation } from "./diff_session";

export interface DiffTextEditorProps {
  left: string;
  right: string;
  body: BodyDiff;
  onReady: (navigation: DiffNavigation) => void;
}

function lineBackgrounds(doc: Text, triples: readonly number[]): Extension {
  const builder = new RangeSetBuilder<Decoration>();
  for (const mark of lineMarks(triples, doc.lines)) {
    const line = doc.line(mark.line + 1);
    builder.add(line.from, line.from, Decoration.line({ class: `cm-diffLine-${mark.kind}` }));
  }
  return EditorView.decorations.of(builder.finish());
}

/** Builds the view with the given chunks: the merge view asks `Chunk.build` for its
 *  chunks once, while it is constructed, and never again for read-only documents. */
function withChunks<T>(chunks: (a: Text, b: Text) => readonly Chunk[], make: () => T): T {
  const build = Chunk.build;
  Chunk.build = (a: Text, b: Text) => chunks(a, b);
  try {
    return make();
  } finally {
    Chunk.build = build;
  }
}

export default function DiffTextEditor(props: DiffTextEditorProps) {
  let host!: HTMLDivElement;
  let view: MergeView | undefined;
  onMount(() => {
    const body = props.body;
    const quads = validChunks(body.ranges, props.left.length, props.right.length);
    const side = (doc: string, triples: readonly number[], label: string): Extension[] => {
      // The engine counts a CR as a character of its own: only "\n" breaks lines here,
      // so that offsets after a CRLF land where the engine put them.
      const text = EditorState.create({ doc, extensions: EditorState.lineSeparator.of("\n") }).doc;
      return readOnlyMergeSide(label, [EditorState.lineSeparator.of("\n"), lineBackgrounds(text, triples)]);
    };
    view = withChunks(
      (a, b) => engineChunks(quads, a, b),
      () =>
        new MergeView({
          a: { doc: props.left, extensions: side(props.left, body.left_lines, "Response A body") },
          b: { doc: props.right, extensions: side(props.right, body.right_lines, "Response B body") },
          parent: host,
          gutter: true,
          highlightChanges: true,
          collapseUnchanged: { margin: 3, minSize: 6 },
        }),
    );
    const language = body.mode === "json" || body.mode === "xml" ? body.mode : null;
    if (language) highlightMergeSides(() => view, language);
    const move = (command: typeof goToNextChunk) => () => {
      if (!view) return;
      command({ state: view.b.state, dispatch: (tr) => view!.b.dispatch(tr) });
      view.b.focus();
    };
    props.onReady({ next: move(goToNextChunk), previous: move(goToPreviousChunk) });
  });
  onCleanup(() => {
    view?.destroy();
    view = undefined;
  });
  return <div ref={host} class="diff-text-editor min-h-0 flex-1 overflow-auto rounded-xl border border-subtle" data-testid="diff-text-editor" />;
}
