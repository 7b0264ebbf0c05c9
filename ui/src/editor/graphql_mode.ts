// The GraphQL mode of the code editor: block strings, "#" comments, `{{...}}` templates,
// numbers, `$variables`, `@directives`, keywords, atoms, and type names after "on" or a
// variable's ":".

import { StreamLanguage, type StreamParser } from "@codemirror/language";

const KEYWORDS = new Set([
  "query", "mutation", "subscription", "fragment", "on", "schema", "type", "input", "enum",
  "interface", "union", "scalar", "extend", "implements", "directive",
]);

interface GraphqlState {
  inBlockString: boolean;
  /** The next name is a type: after "on", or after a variable's ":". */
  expectType: boolean;
  /** The last token was a `$variable`. */
  afterVariable: boolean;
}

const parser: StreamParser<GraphqlState> = {
  name: "graphql",
  startState: () => ({ inBlockString: false, expectType: false, afterVariable: false }),
  token(stream, state) {
    if (state.inBlockString) {
      if (stream.skipTo('"""')) {
        stream.pos += 3;
        state.inBlockString = false;
      } else {
        stream.skipToEnd();
      }
      return "string";
    }
    if (stream.eatSpace()) return null;
    const wantType = state.expectType;
    const afterVariable = state.afterVariable;
    state.expectType = false;
    state.afterVariable = false;
    if (stream.match("#")) {
      stream.skipToEnd();
      return "lineComment";
    }
    if (stream.match('"""')) {
      state.inBlockString = true;
      return "string";
    }
    if (stream.match(/^"(?:[^"\\]|\\.)*"?/)) return "string";
    if (stream.match(/^\{\{[^{}]*\}\}/)) return "meta";
    if (stream.match(/^-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/)) return "number";
    if (stream.match(/^\$[A-Za-z_]\w*/)) {
      state.afterVariable = true;
      return "variableName";
    }
    if (stream.match(/^@[A-Za-z_]\w*/)) return "meta";
    const name = stream.match(/^[A-Za-z_]\w*/) as RegExpMatchArray | null;
    if (name) {
      const word = name[0];
      if (wantType) return "typeName";
      if (KEYWORDS.has(word)) {
        if (word === "on") state.expectType = true;
        return "keyword";
      }
      if (word === "true" || word === "false" || word === "null" || /^[A-Z][A-Z0-9_]*$/.test(word)) return "atom";
      return "propertyName";
    }
    const ch = stream.next();
    if (ch === ":" && afterVariable) state.expectType = true;
    // "[ID!]" keeps the type expected past its bracket.
    if (ch === "[" && wantType) state.expectType = true;
    return ch && "{}[]()".includes(ch) ? "bracket" : null;
  },
  languageData: {
    commentTokens: { line: "#" },
    closeBrackets: { brackets: ["(", "[", "{", '"'] },
  },
};

export const graphqlLanguage = StreamLanguage.define(parser);
