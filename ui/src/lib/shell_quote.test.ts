import { describe, expect, it } from "vitest";
import { shellQuote } from "./shell_quote";

describe("shell quoting", () => {
  it("wraps in single quotes and writes each quote inside as '\\''", () => {
    const cases: [string, string][] = [
      ["", "''"],
      ["plain", "'plain'"],
      ["it's", "'it'\\''s'"],
      ["''", "''\\'''\\'''"],
      ["$HOME `x` \\n \"q\"", "'$HOME `x` \\n \"q\"'"],
    ];
    for (const [text, quoted] of cases) expect(shellQuote(text)).toBe(quoted);
  });
});
