import { describe, expect, it } from "vitest";
import { parsedBody, TREE_LIMIT_CHARS } from "./body_parse";

const result = (body_preview: string, body_is_json = true, body_preview_truncated = false) => ({
  body_preview,
  body_is_json,
  body_preview_truncated,
});

describe("tree eligibility", () => {
  it("needs complete, parseable JSON within the limit", () => {
    expect(parsedBody(result('{"a":1}'))).toEqual({ value: { a: 1 } });
    expect(parsedBody(result("null"))).toEqual({ value: null });
    expect(parsedBody(result('{"a":1}', false))).toBeUndefined();
    expect(parsedBody(result('{"a":1}', true, true))).toBeUndefined();
    expect(parsedBody(result("{broken"))).toBeUndefined();
    const exact = `"${"x".repeat(TREE_LIMIT_CHARS - 2)}"`;
    expect(parsedBody(result(exact))).toBeDefined();
    expect(parsedBody(result(`"${"x".repeat(TREE_LIMIT_CHARS - 1)}"`))).toBeUndefined();
  });
});
