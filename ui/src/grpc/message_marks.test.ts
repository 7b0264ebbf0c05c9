import { describe, expect, it } from "vitest";
import { problemMarks } from "./message_marks";

describe("composer marks", () => {
  it("marks each placed problem, at least one character wide, within the text", () => {
    const issue = (from: number | null, to: number | null, path = "$.greeting") => ({ path, message: "expected a string", from, to });
    expect(problemMarks([issue(14, 15)], 17)).toEqual([{ from: 14, to: 15, text: "$.greeting: expected a string" }]);
    // An empty range still marks one character; a range past the end is cut at it.
    expect(problemMarks([issue(3, 3)], 10)).toEqual([{ from: 3, to: 4, text: "$.greeting: expected a string" }]);
    expect(problemMarks([issue(8, 40)], 10)).toEqual([{ from: 8, to: 10, text: "$.greeting: expected a string" }]);
    // Problems without a position, or at the very end of the text, have no mark.
    expect(problemMarks([issue(null, null, "$"), issue(10, 10)], 10)).toEqual([]);
    expect(problemMarks([issue(5, 6, "$.b"), issue(1, 2, "$.a")], 10).map((m) => m.from)).toEqual([1, 5]);
  });
});
