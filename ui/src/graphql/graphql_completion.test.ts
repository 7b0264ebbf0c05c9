import { CompletionContext } from "@codemirror/autocomplete";
import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import type { CommandReply, GraphqlCompletions } from "../gen/commands";
import { completionOptions, graphqlCompletionSource, insideTemplate, shouldComplete } from "./graphql_completion";

describe("shouldComplete", () => {
  it.each([
    ["after {", "query { ", false, true],
    ["right after {", "query {", false, true],
    ["after (", "{ country(", false, true],
    ["after :", "{ country(code: ", false, true],
    ["after $", "query Q($", false, true],
    ["after @", "{ hello @", false, true],
    ["after ,", "{ countries(filter: {a: 1, ", false, true],
    ["after ...", "{ search(text: \"x\") { ... ", false, true],
    ["after on and a space", "{ ... on ", false, true],
    ["after on without a space", "{ ... on", false, true],
    ["after a field name and a space", "query { country ", false, false],
    ["after a word ending in on", "{ person ", false, false],
    ["after }", "{ a { b } ", false, false],
    ["inside a word", "query { coun", false, true],
    ["explicit after a field name", "query { country ", true, true],
    ["inside {{", "{ country(code: \"{{", false, false],
    ["inside {{ with a name", "{ country(code: \"{{co", true, false],
    ["after a closed {{ }}", "{ country(code: \"{{code}}\", ", false, true],
    ["empty document, explicit", "", true, true],
    ["empty document", "", false, false],
  ])("%s", (_, before, explicit, expected) => {
    expect(shouldComplete(before, explicit)).toBe(expected);
  });

  it("looks for an open {{ only in the last 60 characters", () => {
    expect(insideTemplate(`{{${"x".repeat(70)}`)).toBe(false);
    expect(insideTemplate(`{{${"x".repeat(50)}`)).toBe(true);
  });
});

describe("completionOptions", () => {
  it("maps kinds to completion types and ranks deprecated items lower", () => {
    const reply: GraphqlCompletions = {
      from: 8,
      to: 8,
      items: [
        { label: "country", kind: "field", detail: "(code: ID!): Country", info: "One country", deprecated: false },
        { label: "title", kind: "field", detail: null, info: null, deprecated: true },
        { label: "code", kind: "argument", detail: "ID!", info: null, deprecated: false },
        { label: "Country", kind: "type", detail: null, info: null, deprecated: false },
        { label: "EU", kind: "enum_value", detail: null, info: null, deprecated: false },
        { label: "query", kind: "keyword", detail: null, info: null, deprecated: false },
        { label: "$code", kind: "variable", detail: null, info: null, deprecated: false },
        { label: "Parts", kind: "fragment", detail: null, info: null, deprecated: false },
        { label: "include", kind: "directive", detail: null, info: null, deprecated: false },
        { label: "nameContains", kind: "input_field", detail: null, info: null, deprecated: false },
      ],
    };
    const options = completionOptions(reply);
    expect(options.map((o) => o.type)).toEqual([
      "property", "property", "variable", "type", "enum", "keyword", "variable", "function", "keyword", "property",
    ]);
    expect(options.map((o) => Math.floor(o.boost!))).toEqual([0, -10, 0, 0, 0, 0, 0, 0, 0, 0]);
    // Among the others the engine's order holds.
    const kept = options.filter((o) => o.boost! >= 0).map((o) => o.boost!);
    expect([...kept].sort((a, b) => b - a)).toEqual(kept);
    expect(options[0]).toMatchObject({ label: "country", detail: "(code: ID!): Country", info: "One country" });
    expect(options[1].detail).toBeUndefined();
  });
});

describe("graphqlCompletionSource", () => {
  const reply: CommandReply<GraphqlCompletions> = {
    status: "ok",
    data: { from: 8, to: 8, items: [{ label: "hello", kind: "field", detail: null, info: null, deprecated: false }] },
  };
  const context = (doc: string, explicit = false) => new CompletionContext(EditorState.create({ doc }), doc.length, explicit);

  it.each([
    ["offers the reply's range", "k", "query { ", reply, { from: 8, to: 8, labels: ["hello"] }],
    ["nothing without a schema key", null, "query { ", reply, null],
    ["nothing on an error reply", "k", "query { ", { status: "error", error: { kind: "NotFound", message: "x" } }, null],
    ["nothing for an empty list", "k", "query { ", { status: "ok", data: { from: 8, to: 8, items: [] } }, null],
    ["nothing after a field name", "k", "query { hello ", reply, null],
  ] as const)("%s", async (_, key, doc, answer, expected) => {
    const calls: unknown[][] = [];
    const source = graphqlCompletionSource(() => key, async (...args) => {
      calls.push(args);
      return answer as CommandReply<GraphqlCompletions>;
    });
    const result = await source(context(doc));
    if (expected === null) {
      expect(result).toBeNull();
    } else {
      expect(result).toMatchObject({ from: expected.from, to: expected.to });
      expect(result!.options.map((o) => o.label)).toEqual(expected.labels);
      expect(calls).toEqual([["k", doc, doc.length]]);
      expect(result!.validFor instanceof RegExp && result!.validFor.test("ab_1")).toBe(true);
      expect(result!.validFor instanceof RegExp && result!.validFor.test("a b")).toBe(false);
    }
  });
});
