import { describe, expect, it } from "vitest";
import { chainedRow, treeRowToken } from "./tree_chain";

describe("chaining a tree row", () => {
  const token = treeRowToken("req-1", "$.access_token");
  it("writes a refreshing body token", () => {
    expect(token).toBe('{{$chain("req-1", "body", "$.access_token", "if_missing_or_expired", 300)}}');
  });
  it.each([
    [{ label: "access_token", value: "abc" }, "header", { key: "Authorization", value: `Bearer ${token}` }],
    [{ label: "JWT", value: "abc" }, "header", { key: "Authorization", value: `Bearer ${token}` }],
    [{ label: "access_token", value: "abc" }, "param", { key: "access_token", value: token }],
    [{ label: "token", value: 42 }, "header", { key: "token", value: token }],
    [{ label: "0", value: "abc" }, "header", { key: "value", value: token }],
    [{ label: undefined, value: { a: 1 } }, "param", { key: "value", value: token }],
    [{ label: "user-name", value: "x" }, "header", { key: "user-name", value: token }],
  ] as const)("%o as %s", (row, where, expected) => {
    expect(chainedRow(row, where, token)).toEqual(expected);
  });
});
