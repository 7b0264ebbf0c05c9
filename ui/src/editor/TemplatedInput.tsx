// A one-line field for resolvable text: `{{...}}` marking, chain pills, completion of
// variables, undo history; Enter calls onEnter, line breaks become blanks.

import { completionStatus, acceptCompletion } from "@codemirror/autocomplete";
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { Compartment, EditorState, Prec } from "@codemirror/state";
import { EditorView, keymap, placeholder as placeholderExt } from "@codemirror/view";
import { createEffect, on, onCleanup, onMount, Show, type JSX } from "solid-js";
import { Link } from "lucide-solid";
import { activeEnvironment } from "../environments/environment_store";
import { refreshMarksOnEnvironmentChange, templateMarks } from "./template_marks";
import { hoverCards } from "./hover_cards";
import { flattenLines } from "./template_refs";
import { insertChainAtSelection } from "./chain_pills";
import { SEND_SHORTCUT_KEEPS_TEXT } from "./send_shortcut";

export interface TemplatedInputProps {
  value: string;
  onChange: (value: string) => void;
  onEnter?: () => void;
  /** true: handled, nothing inserted; false: a normal paste; a promise: decided later. */
  onPaste?: (text: string) => boolean | Promise<boolean>;
  placeholder?: string;
  ariaLabel?: string;
  variant: "url" | "cell";
  testId?: string;
  /** Shows the value without letting it change. */
  readOnly?: boolean;
  /** A button at the right end that chains a value from another request into the field. */
  chainButton?: boolean;
}

const editingExtensions = (readOnly: boolean) => [EditorState.readOnly.of(readOnly), EditorView.editable.of(!readOnly)];
const labelExtension = (ariaLabel: string | undefined) => EditorView.contentAttributes.of({ "aria-label": ariaLabel ?? "Value" });

export function TemplatedInput(props: TemplatedInputProps): JSX.Element {
  let host!: HTMLDivElement;
  let view: EditorView | undefined;
  const editing = new Compartment();
  // A table cell's label names its row's key, which changes while the field lives.
  const label = new Compartment();

  onMount(() => {
    const oneLine = EditorState.transactionFilter.of((tr) => {
      if (!tr.docChanged || tr.newDoc.lines === 1) return tr;
      const flat = flattenLines(tr.newDoc.toString());
      return [tr, { changes: { from: 0, to: tr.newDoc.length, insert: flat }, sequential: true }];
    });
    const enter = Prec.highest(
      keymap.of([
        {
          key: "Enter",
          run: (v) => {
            if (completionStatus(v.state) === "active") return acceptCompletion(v);
            props.onEnter?.();
            return true;
          },
        },
        SEND_SHORTCUT_KEEPS_TEXT,
      ]),
    );
    view = new EditorView({
      parent: host,
      state: EditorState.create({
        doc: flattenLines(props.value),
        extensions: [
          enter,
          oneLine,
          history(),
          keymap.of([...defaultKeymap, ...historyKeymap]),
          placeholderExt(props.placeholder ?? ""),
          templateMarks(activeEnvironment),
          hoverCards(),
          editing.of(editingExtensions(!!props.readOnly)),
          label.of(labelExtension(props.ariaLabel)),
          EditorView.contentAttributes.of({
            spellcheck: "false",
            autocorrect: "off",
            autocapitalize: "off",
            "aria-multiline": "false",
            ...(props.testId ? { "data-testid": props.testId } : {}),
          }),
          EditorView.domEventHandlers({
            // A long value shows its beginning again once the field is left.
            blur: (_event, v) => {
              v.scrollDOM.scrollLeft = 0;
              return false;
            },
            paste: (event, v) => {
              if (!props.onPaste) return false;
              const text = event.clipboardData?.getData("text/plain") ?? "";
              const handled = props.onPaste(text);
              if (handled === false) return false;
              event.preventDefault();
              if (handled !== true) {
                const insert = () => {
                  if (v.dom.isConnected) v.dispatch(v.state.replaceSelection(flattenLines(text)));
                };
                void handled.then((taken) => {
                  if (!taken) insert();
                }, insert);
              }
              return true;
            },
          }),
          EditorView.updateListener.of((update) => {
            if (!update.docChanged) return;
            const text = update.state.doc.toString();
            if (text !== props.value) props.onChange(text);
          }),
        ],
      }),
    });
  });

  createEffect(
    on(
      () => props.value,
      (value) => {
        if (!view) return;
        const text = flattenLines(value);
        if (text !== view.state.doc.toString()) {
          view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
        }
      },
    ),
  );
  createEffect(
    on(
      () => !!props.readOnly,
      (readOnly) => view?.dispatch({ effects: editing.reconfigure(editingExtensions(readOnly)) }),
      { defer: true },
    ),
  );
  createEffect(
    on(
      () => props.ariaLabel,
      (ariaLabel) => view?.dispatch({ effects: label.reconfigure(labelExtension(ariaLabel)) }),
      { defer: true },
    ),
  );
  refreshMarksOnEnvironmentChange(() => view);
  onCleanup(() => view?.destroy());

  const frame =
    props.variant === "url"
      ? "h-9 rounded-control border border-button bg-base px-3 focus-within:border-focus focus-within:ring-1 focus-within:ring-focus"
      : "h-7.5 rounded-md border border-transparent px-2 hover:border-button focus-within:border-focus";
  return (
    <div class={`templated-input group flex min-w-0 flex-1 items-stretch overflow-hidden ${frame}`}>
      <div ref={host} class="flex min-w-0 flex-1 items-stretch" />
      <Show when={props.chainButton && !props.readOnly}>
        <button
          type="button"
          class="flex shrink-0 items-center px-1 text-muted opacity-0 hover:text-primary focus-visible:opacity-100 group-hover:opacity-100 group-focus-within:opacity-100"
          title="Chain a value from another request's response"
          aria-label="Chain a value from another request"
          // Pressing it leaves the field focused with its selection, which the pick replaces.
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => view && insertChainAtSelection(view)}
        >
          <Link size={14} aria-hidden="true" />
        </button>
      </Show>
    </div>
  );
}
