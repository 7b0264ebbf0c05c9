// CodeMirror extension for body key toggles: a checkbox before every key (JSON, YAML) or
// element (XML, HTML), the text of unticked ones struck through, and a summary panel with
// "Tick all". The list of unticked paths lives in the request tab; the editor only shows it
// and reports a new list through the callback.

import { Facet, StateEffect, StateField, type EditorState, type Extension, type Text } from "@codemirror/state";
import { Decoration, EditorView, showPanel, WidgetType, type DecorationSet, type Panel } from "@codemirror/view";
import { findSites, MAX_TOGGLE_CHARS, untickedSummary, type ToggleLanguageName, type ToggleSite } from "./sites";

export interface TogglesConfig {
  /** Null turns the checkboxes off (a language without them, or no list given). */
  language: ToggleLanguageName | null;
  disabled: readonly string[];
}

/** Dispatched when the language or the stored list changes from outside the editor. */
export const setTogglesConfig = StateEffect.define<TogglesConfig>();

/** Receives the new list of unticked paths. */
const togglesChange = Facet.define<(paths: string[]) => void, ((paths: string[]) => void) | undefined>({
  combine: (values) => values[values.length - 1],
});

interface TogglesState {
  config: TogglesConfig;
  sites: ToggleSite[];
  tooLarge: boolean;
  unticked: number;
  decorations: DecorationSet;
}

class ToggleWidget extends WidgetType {
  constructor(
    readonly path: string,
    readonly checked: boolean,
  ) {
    super();
  }
  eq(other: ToggleWidget): boolean {
    return other.path === this.path && other.checked === this.checked;
  }
  toDOM(view: EditorView): HTMLElement {
    const box = document.createElement("input");
    box.type = "checkbox";
    box.className = "cm-json-toggle";
    box.checked = this.checked;
    box.title = this.checked
      ? `Sent. Untick to leave ${this.path} out`
      : `Not sent. Tick to include ${this.path} again`;
    box.setAttribute("aria-label", `Include ${this.path}`);
    box.dataset.path = this.path;
    // The caret and the selection stay where they are.
    box.addEventListener("mousedown", (event) => event.preventDefault());
    box.addEventListener("change", () => {
      const state = view.state.field(togglesField);
      const next = state.config.disabled.filter((p) => p !== this.path);
      if (!box.checked) next.push(this.path);
      view.state.facet(togglesChange)?.(next);
    });
    return box;
  }
  ignoreEvent(): boolean {
    return true;
  }
}

const offMark = Decoration.mark({ class: "cm-json-off" });

function strikeSite(doc: Text, site: ToggleSite, out: ReturnType<Decoration["range"]>[]): void {
  const first = doc.lineAt(site.from).number;
  const last = doc.lineAt(site.to).number;
  for (let number = first; number <= last; number++) {
    const line = doc.line(number);
    const indent = /^[ \t]*/.exec(line.text)![0].length;
    const from = Math.max(site.from, line.from + indent);
    const to = Math.min(site.to, line.to);
    if (from < to) out.push(offMark.range(from, to));
  }
}

function computeToggles(doc: Text, config: TogglesConfig): TogglesState {
  const empty = { config, sites: [], unticked: 0, decorations: Decoration.none };
  if (!config.language) return { ...empty, tooLarge: false };
  if (doc.length > MAX_TOGGLE_CHARS) return { ...empty, tooLarge: true };
  const sites = findSites(doc.toString(), config.language);
  const disabled = new Set(config.disabled);
  const ranges: ReturnType<Decoration["range"]>[] = [];
  let unticked = 0;
  for (const site of sites) {
    const off = disabled.has(site.path);
    if (off) {
      unticked++;
      strikeSite(doc, site, ranges);
    }
    ranges.push(Decoration.widget({ widget: new ToggleWidget(site.path, !off), side: -1 }).range(site.from));
  }
  return { config, sites, tooLarge: false, unticked, decorations: Decoration.set(ranges, true) };
}

function panelText(state: TogglesState): string | null {
  if (state.tooLarge) return "Checkboxes are off for bodies over 256 KB.";
  if (state.unticked > 0 && state.config.language) return untickedSummary(state.unticked, state.config.language);
  return null;
}

function togglePanel(view: EditorView): Panel {
  const dom = document.createElement("div");
  dom.className = "cm-toggle-panel";
  const label = document.createElement("span");
  const tickAll = document.createElement("button");
  tickAll.type = "button";
  tickAll.className = "cm-toggle-tick-all";
  tickAll.textContent = "Tick all";
  tickAll.addEventListener("mousedown", (event) => event.preventDefault());
  tickAll.addEventListener("click", () => view.state.facet(togglesChange)?.([]));
  dom.append(label, tickAll);
  const render = (state: EditorState) => {
    const toggles = state.field(togglesField);
    label.textContent = panelText(toggles) ?? "";
    tickAll.hidden = toggles.tooLarge;
  };
  render(view.state);
  return { dom, update: (update) => render(update.state) };
}

const togglesField = StateField.define<TogglesState>({
  create: (state) => computeToggles(state.doc, { language: null, disabled: [] }),
  update(value, tr) {
    let config = value.config;
    let changed = tr.docChanged;
    for (const effect of tr.effects) {
      if (effect.is(setTogglesConfig)) {
        config = effect.value;
        changed = true;
      }
    }
    return changed ? computeToggles(tr.state.doc, config) : value;
  },
  provide: (field) => [
    EditorView.decorations.from(field, (state) => state.decorations),
    showPanel.from(field, (state) => (panelText(state) === null ? null : togglePanel)),
  ],
});

const togglesTheme = EditorView.baseTheme({
  ".cm-json-toggle": {
    width: "12px",
    height: "12px",
    margin: "0 5px 0 0",
    verticalAlign: "-1px",
    cursor: "pointer",
    accentColor: "var(--accent-primary)",
  },
  ".cm-json-off": { textDecoration: "line-through", opacity: "0.45" },
  ".cm-panels.cm-panels-bottom": { borderTop: "none", background: "transparent" },
  ".cm-toggle-panel": {
    display: "flex",
    alignItems: "center",
    gap: "10px",
    padding: "4px 10px",
    fontSize: "12px",
    color: "var(--text-secondary)",
    background: "var(--bg-panel)",
    borderTop: "1px solid var(--border-subtle)",
  },
  ".cm-toggle-tick-all": {
    marginLeft: "auto",
    padding: "1px 8px",
    borderRadius: "6px",
    border: "1px solid var(--border-button)",
    background: "var(--bg-elevated)",
    color: "var(--text-primary)",
    cursor: "pointer",
  },
});

/** The toggles, started with `initial`; later changes arrive through `setTogglesConfig`. */
export function bodyToggles(initial: TogglesConfig, onChange: (paths: string[]) => void): Extension {
  return [togglesField.init((state) => computeToggles(state.doc, initial)), togglesChange.of(onChange), togglesTheme];
}
