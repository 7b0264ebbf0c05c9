// `{{...}}` references in templated text: where they are and what each will become.

import type { EnvironmentDetail } from "../gen/commands";
import { dynamicValueEntry, isDynamicValueForm } from "./dynamic_values";

export interface TemplateRef {
  from: number;
  to: number;
  /** The inner text, trimmed. */
  name: string;
}

export type RefKind = "chain" | "dynamic" | "expression" | "environment" | "unresolved";

const REF = /\{\{\s*([^{}]+?)\s*\}\}/g;

/** References of one text; one never spans lines. */
export function findRefs(text: string): TemplateRef[] {
  const refs: TemplateRef[] = [];
  let lineStart = 0;
  for (const line of text.split("\n")) {
    for (const match of line.matchAll(REF)) {
      refs.push({ from: lineStart + match.index!, to: lineStart + match.index! + match[0].length, name: match[1].trim() });
    }
    lineStart += line.length + 1;
  }
  return refs;
}

/** Chain references, dynamic values of the catalogue, expressions, environment variables,
 *  and what is left: unresolved. A variable of the environment wins over a catalogue name
 *  without arguments; a "$name" outside the catalogue is unresolved. */
export function classifyRef(name: string, activeEnv: EnvironmentDetail | undefined): RefKind {
  if (name.startsWith("$chain")) return "chain";
  if (isDynamicValueForm(name)) return "dynamic";
  if (/[^A-Za-z0-9_.\-:$]/.test(name)) return "expression";
  if (activeEnv?.variables.some((v) => v.enabled && v.key.trim() === name)) return "environment";
  if (dynamicValueEntry(name)) return "dynamic";
  return "unresolved";
}

/** How many times a value that holds references is filled in again, as a send does. */
const MAX_FILL_DEPTH = 4;

/** The text with each reference to a variable of the active environment replaced by its
 *  value (the last enabled one of that key), as a send fills it in; values holding
 *  references are filled in again, at most four levels deep. Every other reference (chain,
 *  dynamic value, expression, unknown name) stays as written: only the engine knows those. */
export function fillEnvironmentRefs(text: string, activeEnv: EnvironmentDetail | undefined, depth = 0): string {
  if (!activeEnv) return text;
  let out = "";
  let at = 0;
  for (const ref of findRefs(text)) {
    if (classifyRef(ref.name, activeEnv) !== "environment") continue;
    const value = activeEnv.variables.filter((v) => v.enabled && v.key.trim() === ref.name).at(-1)!.value;
    out += text.slice(at, ref.from) + (depth < MAX_FILL_DEPTH ? fillEnvironmentRefs(value, activeEnv, depth + 1) : value);
    at = ref.to;
  }
  return out + text.slice(at);
}

/** One-line fields: every line break becomes a blank. */
export function flattenLines(text: string): string {
  return text.replace(/\r?\n/g, " ");
}
