// The multi-line code field: line numbers, folding, brackets, search, the theme's
// syntax colours, `{{...}}` marking, and Mod-b to beautify when the caller can.

import { closeBrackets, closeBracketsKeymap, completionKeymap } from "@codemirror/autocomplete";
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { bracketMatching, foldGutter, foldKeymap, indentOnInput } from "@codemirror/language";
import { lintGutter, setDiagnostics } from "@codemirror/lint";
import { highlightSelectionMatches, searchKeymap } from "@codemirror/search";
import { Compartment, EditorState, Prec, type Extension } from "@codemirror/state";
import {
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  keymap,
  lineNumbers,
  placeholder as placeholderExt,
} from "@codemirror/view";
import { createEffect, on, onCleanup, onMount, type JSX } from "solid-js";
import { activeEnvironment } from "../environments/environment_store";
import { codeHighlight } from "./code_highlight";
import { initialLanguage, loadLanguage } from "./languages";
import { refreshMarksOnEnvironmentChange, templateMarks } from "./template_marks";
import { hoverCards } from "./hover_cards";
import { bodyToggles, setTogglesConfig, type TogglesConfig } from "./toggles/body_toggles";
import { isToggleLanguage } from "./toggles/sites";
import { insertChainAtSelection } from "./chain_pills";
import { snippetInsertion } from "./snippet_insert";
import { clampDiagnostics, type EditorDiagnostic } from "./diagnostics";
import { SEND_SHORTCUT_KEEPS_TEXT } from "./send_shortcut";

export type { EditorDiagnostic } from "./diagnostics";

export interface CodeEditorProps {
  value: string;
  onChange?: (value: string) => void;
  language: string;
  placeholder?: string;
  ariaLabel?: string;
  onBeautify?: () => void;
  readOnly?: boolean;
  /** Mark and complete `{{...}}` references (off for response bodies). */
  templates?: boolean;
  class?: string;
  testId?: string;
  /** Checkboxes per key or element (json, xml, html, yaml): the unticked paths and where a new list goes. */
  toggles?: { disabled: readonly string[]; onChange: (paths: string[]) => void };
  /** Receives the editor's operations once it exists. */
  onReady?: (handle: CodeEditorHandle) => void;
  /** More editor extensions, such as a completion source; read once, when the editor is made. */
  extensions?: Extension[];
  /** Marks shown underlined and in a lint gutter; given from the start when wanted at all. */
  diagnostics?: readonly EditorDiagnostic[];
}

export interface CodeEditorHandle {
  /** Opens the chain dialog for the current selection; the pick replaces it. */
  insertChain: () => void;
  /** Inserts a block of text: in place on a blank caret line, else on a new line after it. */
  insertSnippet: (text: string) => void;
  /** Replaces the selection with the text. */
  insertText: (text: string) => void;
}

export function CodeEditor(props: CodeEditorProps): JSX.Element {
  let host!: HTMLDivElement;
  let view: EditorView | undefined;
  const language = new Compartment();
  const togglesConfig = (): TogglesConfig => ({
    language: props.toggles && isToggleLanguage(props.language) ? props.language : null,
    disabled: props.toggles?.disabled ?? [],
  });

  onMount(() => {
    view = new EditorView({
      parent: host,
      state: EditorState.create({
        doc: props.value,
        extensions: [
          Prec.highest(
            keymap.of([
              {
                key: "Mod-b",
                run: () => {
                  if (!props.onBeautify) return false;
                  props.onBeautify();
                  return true;
                },
              },
              SEND_SHORTCUT_KEEPS_TEXT,
            ]),
          ),
          lineNumbers(),
          foldGutter(),
          highlightActiveLineGutter(),
          history(),
          bracketMatching(),
          closeBrackets(),
          indentOnInput(),
          highlightActiveLine(),
          highlightSelectionMatches(),
          EditorView.lineWrapping,
          placeholderExt(props.placeholder ?? ""),
          codeHighlight,
          language.of(initialLanguage(props.language)),
          props.templates === false ? [] : [templateMarks(activeEnvironment), hoverCards()],
          bodyToggles(togglesConfig(), (paths) => props.toggles?.onChange(paths)),
          EditorState.readOnly.of(props.readOnly ?? false),
          keymap.of([
            ...closeBracketsKeymap,
            ...defaultKeymap,
            ...searchKeymap,
            ...historyKeymap,
            ...foldKeymap,
            ...completionKeymap,
            indentWithTab,
          ]),
          EditorView.contentAttributes.of({ "aria-label": props.ariaLabel ?? "Code editor", spellcheck: "false" }),
          props.extensions ?? [],
          props.diagnostics ? lintGutter() : [],
          EditorView.updateListener.of((update) => {
            if (!update.docChanged) return;
            const text = update.state.doc.toString();
            if (text !== props.value) props.onChange?.(text);
          }),
        ],
      }),
    });
    const created = view;
    props.onReady?.({
      insertChain: () => insertChainAtSelection(created),
      insertSnippet: (text) => {
        created.dispatch(snippetInsertion(created.state, text));
        created.focus();
      },
      insertText: (text) => {
        created.dispatch(created.state.replaceSelection(text), { scrollIntoView: true });
        created.focus();
      },
    });
  });

  createEffect(
    on(
      () => props.value,
      (value) => {
        if (view && value !== view.state.doc.toString()) {
          view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: value } });
        }
      },
    ),
  );
  // A mode that arrives after the language changed again is dropped.
  createEffect(
    on(
      () => props.language,
      (name) => {
        void loadLanguage(name).then((mode) => {
          if (view && props.language === name) view.dispatch({ effects: language.reconfigure(mode) });
        });
      },
    ),
  );
  createEffect(
    on(
      () => props.diagnostics,
      (list) => {
        if (view && list) view.dispatch(setDiagnostics(view.state, clampDiagnostics(list, view.state.doc.length)));
      },
    ),
  );
  refreshMarksOnEnvironmentChange(() => view);
  createEffect(
    on(
      () => JSON.stringify(togglesConfig()),
      () => view?.dispatch({ effects: setTogglesConfig.of(togglesConfig()) }),
      { defer: true },
    ),
  );
  onCleanup(() => view?.destroy());

  return <div ref={host} data-testid={props.testId} class={`code-editor min-h-0 overflow-hidden rounded-xl border border-subtle ${props.class ?? ""}`} />;
}
