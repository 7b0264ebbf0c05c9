import { describe, expect, it } from "vitest";
import { LatestCall } from "./latest_call";

describe("LatestCall", () => {
  it("keeps only the newest answer", () => {
    const answers = new LatestCall();
    const first = answers.begin();
    const second = answers.begin();
    expect(answers.isCurrent(first)).toBe(false);
    expect(answers.isCurrent(second)).toBe(true);
    answers.invalidate();
    expect(answers.isCurrent(second)).toBe(false);
  });
});
