// Schema-aware completion in the query editor: the engine answers what fits at the caret;
// this side decides when to ask and how the answers show.

import type { Completion, CompletionContext, CompletionResult, CompletionSource } from "@codemirror/autocomplete";
import { EditorState, type Extension } from "@codemirror/state";
import { commands, type CommandReply, type GraphqlCompletionKind, type GraphqlCompletions } from "../gen/commands";

/** The completion type each kind of item is shown as. */
export const COMPLETION_TYPES: Record<GraphqlCompletionKind, string> = {
  field: "property",
  argument: "variable",
  input_field: "property",
  type: "type",
  enum_value: "enum",
  keyword: "keyword",
  variable: "variable",
  fragment: "function",
  directive: "keyword",
};

const WORD = /[A-Za-z0-9_]*$/;
const TRIGGERS = ["{", "(", ":", "$", "@", ",", "..."];

/** Whether the text before the caret is inside a `{{` that is not closed yet (within the
 *  last 60 characters): the variable completion answers there, not the schema. */
export function insideTemplate(before: string): boolean {
  const tail = before.slice(-60);
  const open = tail.lastIndexOf("{{");
  return open >= 0 && !tail.slice(open).includes("}}");
}

/** Whether completions are asked for, given the document before the caret: always on Ctrl+Space
 *  or inside a word; after white space only behind "{", "(", ":", "$", "@", ",", "..." or "on ". */
export function shouldComplete(before: string, explicit: boolean): boolean {
  if (insideTemplate(before)) return false;
  const word = WORD.exec(before)![0];
  if (explicit || word.length > 0) return true;
  const context = before.slice(Math.max(0, before.length - 40), before.length);
  const trimmed = context.trimEnd();
  if (TRIGGERS.some((t) => trimmed.endsWith(t))) return true;
  return /(^|[^A-Za-z0-9_])on\s+$/.test(context);
}

export type CompleteCall = (schemaKey: string, query: string, offset: number) => Promise<CommandReply<GraphqlCompletions>>;

/** The editor's options for an engine reply: deprecated items rank below the others (boost
 *  -10). A fraction under 1 keeps the engine's order among equally good matches, which the
 *  editor would otherwise sort by label. */
export function completionOptions(reply: GraphqlCompletions): Completion[] {
  const n = reply.items.length;
  return reply.items.map((item, i) => ({
    label: item.label,
    type: COMPLETION_TYPES[item.kind],
    detail: item.detail ?? undefined,
    info: item.info ?? undefined,
    boost: (item.deprecated ? -10 : 0) + (n - i) / (n + 1),
  }));
}

/** The completion source of a query editor; `schemaKey` is read at each request. */
export function graphqlCompletionSource(schemaKey: () => string | null, complete: CompleteCall = commands.graphqlComplete): CompletionSource {
  return async (context: CompletionContext): Promise<CompletionResult | null> => {
    const key = schemaKey();
    if (!key) return null;
    const doc = context.state.doc.toString();
    if (!shouldComplete(doc.slice(0, context.pos), context.explicit)) return null;
    let reply: CommandReply<GraphqlCompletions>;
    try {
      reply = await complete(key, doc, context.pos);
    } catch {
      return null;
    }
    if (context.aborted || reply.status === "error" || reply.data.items.length === 0) return null;
    return { from: reply.data.from, to: reply.data.to, options: completionOptions(reply.data), validFor: /^\w*$/ };
  };
}

/** The source as an editor extension. */
export function graphqlCompletion(schemaKey: () => string | null, complete?: CompleteCall): Extension {
  const source = graphqlCompletionSource(schemaKey, complete);
  return EditorState.languageData.of(() => [{ autocomplete: source }]);
}
