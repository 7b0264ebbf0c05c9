import { describe, expect, it } from "vitest";
import { childPath, scalarText, treeRows } from "./json_tree";

describe("JSON tree rows", () => {
  it("paths for identifiers, other keys and indices", () => {
    expect(childPath("$", "id")).toBe("$.id");
    expect(childPath("$", "user-name")).toBe('$["user-name"]');
    expect(childPath("$", 0)).toBe("$[0]");
    expect(childPath("$.a", "$ref")).toBe("$.a.$ref");
  });
  it("lists depth-first and opens two levels by default", () => {
    const rows = treeRows({ a: { b: { c: 1 } }, list: [true, null] }, 2, new Set());
    expect(rows.map((r) => [r.path, r.depth])).toEqual([
      ["$", 0],
      ["$.a", 1],
      ["$.a.b", 2],
      ["$.list", 1],
      ["$.list[0]", 2],
      ["$.list[1]", 2],
    ]);
    expect(rows[2].size).toBe(1);
  });
  it("a login body's rows", () => {
    const rows = treeRows({ token: "abc", "user-name": "x", items: [1] }, 2, new Set());
    expect(rows.map((r) => r.path)).toEqual(["$", "$.token", '$["user-name"]', "$.items", "$.items[0]"]);
    expect(rows.map((r) => r.label)).toEqual([undefined, "token", "user-name", "items", "0"]);
  });
  it("toggling flips a container", () => {
    const value = { a: { b: { c: 1 } } };
    expect(treeRows(value, 2, new Set(["$.a.b"])).map((r) => r.path)).toEqual(["$", "$.a", "$.a.b", "$.a.b.c"]);
    expect(treeRows(value, 2, new Set(["$"])).map((r) => r.path)).toEqual(["$"]);
  });
  it("scalar text", () => {
    expect(scalarText("x")).toBe('"x"');
    expect(scalarText(null)).toBe("null");
    expect(scalarText(1.5)).toBe("1.5");
  });
});
