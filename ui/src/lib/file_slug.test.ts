import { describe, expect, it } from "vitest";
import { fileSlug } from "./file_slug";

describe("fileSlug", () => {
  it.each([
    ["My Flow!", "flow", undefined, "my-flow"],
    ["  Orders API  ", "flow", undefined, "orders-api"],
    ["--a__b..c--", "flow", undefined, "a-b-c"],
    ["Ünïcode Café", "flow", undefined, "n-code-caf"],
    ["!!! ???", "collection-run", 60, "collection-run"],
    ["", "load-test", 60, "load-test"],
    ["   ", "load-test", 60, "load-test"],
    ["x".repeat(70), "load-test", 60, "x".repeat(60)],
    ["y".repeat(70), "flow", undefined, "y".repeat(70)],
    // The cut comes after the dashes are trimmed, so a cut name may end in one.
    [`${"a".repeat(59)} b`, "load-test", 60, `${"a".repeat(59)}-`],
  ])("%j with fallback %j and limit %j gives %j", (name, fallback, limit, slug) => {
    expect(fileSlug(name, fallback, limit)).toBe(slug);
  });
});
