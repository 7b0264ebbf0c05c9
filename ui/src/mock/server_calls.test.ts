import { describe, expect, it } from "vitest";
import type { ChaosLogEntry } from "../gen/commands";
import { serverCalls } from "./server_calls";

const rows = (...outcomes: ChaosLogEntry["outcome"][]) => outcomes.map((outcome) => ({ outcome }));

describe("a mock server's call count", () => {
  it.each([
    ["a fresh start: counters at 0, three rows of the earlier run", { requests: 0, unmatched: 0 }, rows("responded", "unmatched", "responded"), { calls: 3, unmatched: 1 }],
    ["counters and rows in step", { requests: 2, unmatched: 1 }, rows("responded", "unmatched"), { calls: 2, unmatched: 1 }],
    ["a log cut at its limit lists fewer than the counters", { requests: 5000, unmatched: 10 }, rows("responded", "responded"), { calls: 5000, unmatched: 10 }],
    ["nothing yet", { requests: 0, unmatched: 0 }, [], { calls: 0, unmatched: 0 }],
  ])("%s", (_case, stats, logged, expected) => {
    expect(serverCalls(stats, logged)).toEqual(expected);
  });
});
