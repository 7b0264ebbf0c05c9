import { describe, expect, it } from "vitest";
import type { EnvironmentDetail } from "../gen/commands";
import { classifyRef, fillEnvironmentRefs, findRefs, flattenLines } from "./template_refs";

const env = {
  variables: [
    { key: "API_BASE_URL", enabled: true },
    { key: "off", enabled: false },
  ],
} as unknown as EnvironmentDetail;

describe("template references", () => {
  it("finds references with blanks inside, line by line", () => {
    expect(findRefs("{{ API_BASE_URL }}/get?x={{y}}")).toEqual([
      { from: 0, to: 18, name: "API_BASE_URL" },
      { from: 25, to: 30, name: "y" },
    ]);
    expect(findRefs("{{a\n}}")).toEqual([]);
    expect(findRefs("x\n{{b}}")[0]).toEqual({ from: 2, to: 7, name: "b" });
  });
  it("classifies", () => {
    expect(classifyRef("API_BASE_URL", env)).toBe("environment");
    expect(classifyRef("off", env)).toBe("unresolved");
    expect(classifyRef("nope", undefined)).toBe("unresolved");
    expect(classifyRef("$randomInt(5, 10)", env)).toBe("dynamic");
    expect(classifyRef("$timestamp", env)).toBe("dynamic");
    expect(classifyRef("a + b", env)).toBe("expression");
    expect(classifyRef('$chain("r", "body", "$.a")', env)).toBe("chain");
  });
  it("takes dynamic values from the catalogue only", () => {
    const cases: [string, string][] = [
      ["$randomInt", "dynamic"],
      ["$randomInt(5, 10)", "dynamic"],
      ["$randomPick(a, b)", "dynamic"],
      ["$randomInt (1,2)", "dynamic"],
      ["$nosuch(1)", "expression"],
      ["$nosuch", "unresolved"],
      ["$guid", "dynamic"],
      ["$randomDigits", "unresolved"],
    ];
    for (const [name, kind] of cases) expect([name, classifyRef(name, undefined)]).toEqual([name, kind]);
  });
  it("one line only", () => {
    expect(flattenLines("a\nb\r\nc")).toBe("a b c");
  });
});

describe("filling in environment variables", () => {
  const vars = (pairs: [string, string, boolean?][]) =>
    ({ variables: pairs.map(([key, value, enabled = true]) => ({ key, value, enabled })) }) as unknown as EnvironmentDetail;
  const active = vars([
    ["BASE", "https://id.example"],
    ["TOKEN_URL", "{{ BASE }}/token"],
    ["CLIENT", "first"],
    ["CLIENT", "second"],
    ["off", "never", false],
    ["SELF", "<{{SELF}}>"],
  ]);
  it.each([
    ["{{TOKEN_URL}}?x=1", "https://id.example/token?x=1"],
    ["{{ CLIENT }}", "second"],
    ["{{off}}-{{nope}}", "{{off}}-{{nope}}"],
    ["{{$guid}} {{a + b}}", "{{$guid}} {{a + b}}"],
    ["{{SELF}}", "<<<<<{{SELF}}>>>>>"],
    ["plain", "plain"],
  ])("%j becomes %j", (text, filled) => {
    expect(fillEnvironmentRefs(text, active)).toBe(filled);
  });
  it("leaves the text as written without an active environment", () => {
    expect(fillEnvironmentRefs("{{BASE}}", undefined)).toBe("{{BASE}}");
  });
});
