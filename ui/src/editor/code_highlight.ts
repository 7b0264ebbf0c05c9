// Syntax colours from the theme's code tokens, so every theme colours code its own way.

import { HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { tags as t } from "@lezer/highlight";

export const codeHighlight = syntaxHighlighting(
  HighlightStyle.define([
    { tag: [t.propertyName, t.attributeName], color: "var(--cm-prop)" },
    { tag: [t.string, t.special(t.string)], color: "var(--cm-string)" },
    { tag: [t.number, t.integer, t.float], color: "var(--cm-number)" },
    { tag: [t.bool, t.null, t.atom], color: "var(--cm-atom)" },
    { tag: [t.keyword, t.operatorKeyword, t.controlKeyword, t.definitionKeyword, t.moduleKeyword], color: "var(--cm-keyword)" },
    { tag: [t.tagName, t.typeName], color: "var(--cm-tag)" },
    { tag: [t.comment, t.lineComment, t.blockComment], color: "var(--text-muted)", fontStyle: "italic" },
    { tag: t.invalid, color: "var(--text-error)" },
  ]),
);
