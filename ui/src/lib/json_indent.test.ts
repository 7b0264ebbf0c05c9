import { describe, expect, it } from "vitest";
import { compactJson, indentJson, prettyJson } from "./json_indent";

describe("token-level JSON indent", () => {
  it.each([
    '{"a":1,"b":[true,false,null],"c":{"d":"x"}}',
    "[]",
    "{}",
    '[{},[],{"k":[1,2,{"z":-0.5}]}]',
    '"just a string"',
    "42",
    '{"esc":"a\\"b\\\\c\\n"}',
  ])("lays %s out as JSON.stringify with two spaces does", (text) => {
    expect(indentJson(text)).toBe(JSON.stringify(JSON.parse(text), null, 2));
  });

  it("keeps numbers, escapes and repeated keys as written", () => {
    expect(indentJson('{"id":12345678901234567890,"id":1.10}')).toBe('{\n  "id": 12345678901234567890,\n  "id": 1.10\n}');
    expect(indentJson('[-0.5e+10,"\\u00e9"]')).toBe('[\n  -0.5e+10,\n  "\\u00e9"\n]');
  });

  it.each(["{bad", '{"a":1,}', "[1 2]", "01", '{"a" 1}', '"\u0001"', "", "1 2", '{"a":"\\x"}'])(
    "refuses %j and shows it raw",
    (text) => {
      expect(indentJson(text)).toBeNull();
      expect(prettyJson(text)).toBe(text);
    },
  );

  it("leaves very deep nesting as written", () => {
    const deep = "[".repeat(5000) + "]".repeat(5000);
    expect(prettyJson(deep)).toBe(deep);
  });
});

describe("token-level JSON compaction", () => {
  it("drops the white space between tokens and nothing else", () => {
    const cases: [string, string | null][] = [
      ['{ "a" : 1 ,\n "b": [ 1, 2 ] }', '{"a":1,"b":[1,2]}'],
      ['{"n": 12345678901234567890, "n": 1}', '{"n":12345678901234567890,"n":1}'],
      ['[ "a b", { } , [ ] ]', '["a b",{},[]]'],
      ['  "\\u00e9 x"  ', '"\\u00e9 x"'],
      ["{bad", null],
    ];
    for (const [text, compact] of cases) expect(compactJson(text)).toBe(compact);
  });
});
