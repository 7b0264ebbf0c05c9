// CodeMirror extension that marks `{{...}}` references (chain references as pills) and
// offers, after "{{", the active environment's variables, "$chain" and then the dynamic
// values catalogue under its group headings.

import { autocompletion, type CompletionContext, type CompletionResult } from "@codemirror/autocomplete";
import { EditorState, RangeSetBuilder, type Extension } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { createEffect, on } from "solid-js";
import type { EnvironmentDetail } from "../gen/commands";
import { activeEnvironment } from "../environments/environment_store";
import { classifyRef, findRefs } from "./template_refs";
import { DYNAMIC_VALUE_GROUPS, DYNAMIC_VALUES } from "./dynamic_values";
import { savedRequestSignature } from "../chaining/saved_requests";
import { chainPills, insertChainAt } from "./chain_pills";
import { refreshRefs } from "./refresh_refs";

const GROUP_SECTIONS = new Map(DYNAMIC_VALUE_GROUPS.map((name, rank) => [name, { name, rank }] as const));

export { refreshRefs };

const varMark = Decoration.mark({ class: "cm-template-var" });
const missingMark = Decoration.mark({ class: "cm-template-var cm-template-missing" });

function buildMarks(view: EditorView, env: () => EnvironmentDetail | undefined): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  const active = env();
  for (const ref of findRefs(view.state.doc.toString())) {
    if (ref.name.startsWith("$chain")) continue;
    builder.add(ref.from, ref.to, classifyRef(ref.name, active) === "unresolved" ? missingMark : varMark);
  }
  return builder.finish();
}

export function templateMarks(env: () => EnvironmentDetail | undefined): Extension {
  const plugin = ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = buildMarks(view, env);
      }
      update(update: ViewUpdate) {
        const refreshed = update.transactions.some((tr) => tr.effects.some((e) => e.is(refreshRefs)));
        if (update.docChanged || refreshed) this.decorations = buildMarks(update.view, env);
      }
    },
    { decorations: (v) => v.decorations },
  );
  const complete = (context: CompletionContext): CompletionResult | null => {
    const before = context.matchBefore(/\{\{\s*[A-Za-z0-9_.\-:$]*$/);
    if (!before) return null;
    const run = /[A-Za-z0-9_.\-:$]*$/.exec(before.text)![0];
    const from = before.to - run.length;
    const closed = context.state.sliceDoc(context.pos, context.pos + 2) === "}}";
    const active = env();
    const typed = run.toLowerCase();
    const matches = (label: string) => label.toLowerCase().includes(typed);
    const apply = (label: string) => (closed ? label : `${label}}}`);
    const variables = (active?.variables ?? [])
      .filter((v) => v.enabled && v.key.trim() && matches(v.key.trim()))
      .map((v) => ({
        label: v.key.trim(),
        type: "variable",
        detail: v.is_secret ? "••••••" : v.value.length > 40 ? `${v.value.slice(0, 40)}…` : v.value,
        info: `Environment · ${active!.name}`,
        boost: 2,
        apply: apply(v.key.trim()),
      }));
    // "$chain" opens the chain dialog in place of what was typed (braces included).
    const chain = matches("$chain")
      ? [
          {
            label: "$chain",
            type: "function",
            detail: "value from another request's response…",
            boost: 1,
            apply: (view: EditorView, _c: unknown, _from: number, to: number) => {
              const end = view.state.sliceDoc(to, to + 2) === "}}" ? to + 2 : to;
              view.dispatch({ changes: { from: before.from, to: end }, selection: { anchor: before.from } });
              insertChainAt(view, before.from);
            },
          },
        ]
      : [];
    const dynamicValues = DYNAMIC_VALUES.filter((e) => matches(e.name)).map((e) => ({
      label: e.name,
      type: "constant",
      detail: e.hint,
      section: GROUP_SECTIONS.get(e.group)!,
      apply: apply(e.name),
    }));
    // Filtered here, not by the editor, so that each group keeps the catalogue's order; the
    // source runs again on every keystroke.
    return { from, options: [...variables, ...chain, ...dynamicValues], filter: false };
  };
  // The source is language data, so that the language's own completions and those an
  // editor adds join it. Room for the whole catalogue under its headings, after the
  // environment's variables.
  return [
    plugin,
    chainPills(),
    EditorState.languageData.of(() => [{ autocomplete: complete }]),
    autocompletion({ icons: false, maxRenderedOptions: 400 }),
  ];
}

/** Re-marks the field's references whenever the active environment's variables change
 *  (a key, its enabled flag or its value) or a saved request appears, goes or is renamed.
 *  Call inside the field's component. */
export function refreshMarksOnEnvironmentChange(view: () => EditorView | undefined): void {
  createEffect(
    on(
      () =>
        JSON.stringify([activeEnvironment()?.id ?? null, activeEnvironment()?.variables.map((v) => [v.key, v.enabled, v.value]) ?? null]) +
        savedRequestSignature(),
      () => view()?.dispatch({ effects: refreshRefs.of(null) }),
      { defer: true },
    ),
  );
}
