import { describe, expect, it } from "vitest";
import type { GraphqlFieldInfo, GraphqlSchema, GraphqlTypeInfo } from "../gen/commands";
import { argumentList, explorerRows, findType, memberCount, type ExplorerRow } from "./explorer_list";

const field = (name: string, type = "String", args: [string, string][] = []): GraphqlFieldInfo => ({
  name,
  description: null,
  args: args.map(([n, t]) => ({ name: n, description: null, type: t, named_type: t.replace(/[[\]!]/g, ""), default_value: null })),
  type,
  named_type: type.replace(/[[\]!]/g, ""),
  deprecated: false,
  deprecation_reason: null,
});

const type = (name: string, kind: GraphqlTypeInfo["kind"], fields: Partial<GraphqlTypeInfo> = {}): GraphqlTypeInfo => ({
  name, kind, description: null, fields: [], input_fields: [], interfaces: [], possible_types: [], enum_values: [], ...fields,
});

const SCHEMA: GraphqlSchema = {
  query_type: "Query",
  mutation_type: null,
  subscription_type: "Subscription",
  directives: [],
  types: [
    type("Query", "object", { fields: [field("country", "Country", [["code", "ID!"]]), field("countries", "[Country!]!"), field("hello")] }),
    type("Subscription", "object", { fields: [field("countdown", "Int!")] }),
    type("Country", "object", { fields: [field("name", "String!"), field("code", "ID!")], interfaces: ["Node"] }),
    type("Node", "interface", { fields: [field("code", "ID!")], possible_types: ["Country"] }),
    type("SearchResult", "union", { possible_types: ["Country", "Continent"] }),
    type("CountryFilterInput", "input_object", {
      input_fields: [{ name: "nameContains", description: null, type: "String", named_type: "String", default_value: "\"a\"" }],
    }),
    type("Continent", "enum", { enum_values: [{ name: "EU", description: null, deprecated: false, deprecation_reason: null }] }),
    type("String", "scalar"),
    type("__Schema", "object", { fields: [field("types", "[__Type!]!")] }),
    type("__Type", "object", { fields: [field("country_like", "String")] }),
  ],
};

/** Each row as short text: "# header", "T name", "F owner.name", "I name", "E name", "M name". */
function show(rows: ExplorerRow[]): string[] {
  return rows.map((r) => {
    switch (r.kind) {
      case "header": return `# ${r.label}`;
      case "type": return `T ${r.type.name}`;
      case "field": return `F ${r.owner ? `${r.owner}.` : ""}${r.field.name}`;
      case "input": return `I ${r.value.name}`;
      case "enum": return `E ${r.value.name}`;
      case "member": return `M ${r.name}`;
    }
  });
}

describe("explorerRows", () => {
  it.each([
    ["top level: root types, then all others without __", [], "", [
      "# Root types", "T Query", "T Subscription",
      "# All types", "T Country", "T Node", "T SearchResult", "T CountryFilterInput", "T Continent", "T String",
    ]],
    ["search: types, then fields with owners, never __", [], "country", [
      "T Country", "T CountryFilterInput", "F Query.country",
    ]],
    ["search ignores case and spaces around", [], "  NAME ", ["F Country.name"]],
    ["an object: fields, then the interfaces it implements", ["Country"], "", ["# Fields", "F name", "F code", "# Implements", "M Node"]],
    ["an interface: fields, then its implementations", ["Node"], "", ["# Fields", "F code", "# Implemented by", "M Country"]],
    ["a union: its members", ["SearchResult"], "", ["# Members", "M Country", "M Continent"]],
    ["an input object", ["CountryFilterInput"], "", ["# Input fields", "I nameContains"]],
    ["an enum", ["Continent"], "", ["# Values", "E EU"]],
    ["a scalar has no rows", ["String"], "", []],
    ["filter inside a type; interfaces stay", ["Country"], "na", ["# Fields", "F name", "# Implements", "M Node"]],
    ["filter drops an empty section", ["SearchResult"], "cont", ["# Members", "M Continent"]],
    ["the top of the stack is the open type", ["Query", "Country"], "", ["# Fields", "F name", "F code", "# Implements", "M Node"]],
    ["an unknown name lists the top level", ["Nope"], "hello", ["F Query.hello"]],
  ])("%s", (_, stack, search, expected) => {
    expect(show(explorerRows(SCHEMA, stack, search))).toEqual(expected);
  });

  it("leaves out root headers a schema does not have", () => {
    const bare: GraphqlSchema = { ...SCHEMA, query_type: null, subscription_type: null, types: [type("A", "scalar")] };
    expect(show(explorerRows(bare, [], ""))).toEqual(["# All types", "T A"]);
  });
});

describe("row details", () => {
  it("writes arguments and counts members", () => {
    expect(argumentList(SCHEMA.types[0].fields[0])).toBe("(code: ID!)");
    expect(argumentList(SCHEMA.types[0].fields[1])).toBe("");
    expect(SCHEMA.types.map(memberCount).slice(0, 7)).toEqual([3, 1, 2, 1, 0, 1, 1]);
    expect(findType(SCHEMA, "Country")?.kind).toBe("object");
    expect(findType(SCHEMA, "Missing")).toBeUndefined();
  });
});
