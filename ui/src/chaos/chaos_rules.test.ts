import { describe, expect, it } from "vitest";
import type { ChaosPolicy } from "../gen/commands";
import {
  committedNumber,
  defaultPolicy,
  expectedOutcome,
  hitCategory,
  hitLegend,
  policySummary,
  readinessMessage,
  scenarioOf,
  targetLabels,
  toggledStatus,
} from "./chaos_rules";

function policy(change: (p: ChaosPolicy) => void): ChaosPolicy {
  const p = defaultPolicy();
  change(p);
  return p;
}

describe("chaos rules", () => {
  it("expects drop 10, error 20, corrupt 0, latency 50 as 10/18/0/36/36", () => {
    const p = policy((p) => {
      p.drop.probability = 10;
      p.error.probability = 20;
      p.corrupt.probability = 0;
      p.latency.probability = 50;
    });
    const shares = Object.fromEntries(expectedOutcome(p).map((o) => [o.kind, o.share]));
    expect(shares).toEqual({ dropped: 10, failed: 18, broken: 0, slow: 36, normal: 36 });
  });

  it("names the expected shares after the policy's choices", () => {
    const p = policy((p) => {
      p.error.statuses = [503, 429];
      p.drop.mode = "hang";
    });
    const labels = Object.fromEntries(expectedOutcome(p).map((o) => [o.kind, o.label]));
    expect(labels).toMatchObject({ failed: "fail (503/429)", dropped: "hang", broken: "broken body" });
  });

  it("sorts a test hit into the first category that applies", () => {
    const cases: [number | null, string, boolean, string][] = [
      [null, "", false, "dropped"],
      [null, "error-503", false, "dropped"],
      [503, "latency-812ms; error-503", false, "error"],
      [200, "truncated-700", false, "broken"],
      [200, "corrupted-12", false, "broken"],
      [200, "", true, "broken"],
      [200, "latency-812ms", false, "slow"],
      [200, "", false, "ok"],
      [503, "", false, "ok"],
    ];
    for (const [status, chaos, broken_body, category] of cases) {
      expect(hitCategory({ status, chaos, broken_body }), `${status} ${chaos}`).toBe(category);
    }
    const legend = hitLegend([
      { status: 503, chaos: "error-503", broken_body: false },
      { status: 503, chaos: "error-503", broken_body: false },
      { status: null, chaos: "", broken_body: false },
    ]);
    expect(legend).toEqual([
      { category: "error", count: 2 },
      { category: "dropped", count: 1 },
    ]);
  });

  it("summarises the faults above 0 in words", () => {
    const cases: [(p: ChaosPolicy) => void, string][] = [
      [() => {}, ""],
      [(p) => ((p.error.probability = 30), (p.error.statuses = [503, 500])), "30% fail with 503 / 500"],
      [(p) => (p.latency.probability = 50), "50% are 500 ms–1.5 s slower"],
      [(p) => ((p.latency.probability = 5), (p.latency.distribution = "fixed"), (p.latency.min_ms = 2000)), "5% are 2 s slower"],
      [(p) => (p.drop.probability = 10), "10% lose the connection"],
      [(p) => ((p.drop.probability = 10), (p.drop.mode = "hang")), "10% hang for 30 s"],
      [(p) => (p.corrupt.probability = 1), "1% get a cut-off body"],
      [(p) => ((p.corrupt.probability = 1), (p.corrupt.mode = "corrupt")), "1% get a garbled body"],
      [(p) => ((p.error.probability = 20), (p.drop.probability = 10)), "20% fail with 503 · 10% lose the connection"],
    ];
    for (const [change, text] of cases) expect(policySummary(policy(change))).toBe(text);
  });

  it("is ready only with a target and a fault", () => {
    const cases: [(p: ChaosPolicy) => void, string | null][] = [
      [(p) => (p.targets.mock = false), "Pick what to break in step 1 first."],
      [(p) => ((p.targets.mock = false), (p.error.probability = 5)), "Pick what to break in step 1 first."],
      [() => {}, "Pick a scenario in step 2 first."],
      [(p) => (p.corrupt.probability = 5), null],
    ];
    for (const [change, message] of cases) expect(readinessMessage(policy(change))).toBe(message);
  });

  it("names the scenario and the targets", () => {
    expect(scenarioOf(defaultPolicy())).toBeNull();
    expect(scenarioOf(policy((p) => (p.latency.probability = 1)))).toBe("custom");
    expect(scenarioOf(policy((p) => (p.preset = "outage-503")))).toBe("outage-503");
    expect(targetLabels(policy((p) => ((p.targets.proxy = true), (p.targets.outbound = true))))).toEqual([
      "mock servers",
      "requests sent from Corvanite",
      "capture proxy traffic",
    ]);
  });

  it("never leaves the error statuses empty", () => {
    expect(toggledStatus([503], 503)).toEqual([503]);
    expect(toggledStatus([503, 500], 503)).toEqual([500]);
    expect(toggledStatus([503], 429)).toEqual([503, 429]);
  });

  it("rounds and clamps committed numbers and ignores the rest", () => {
    const cases: [string, number | null][] = [
      ["250.6", 251],
      ["-5", 100],
      ["999999", 300000],
      ["abc", null],
      ["", null],
      ["Infinity", null],
    ];
    for (const [text, value] of cases) expect(committedNumber(text, 100, 300000)).toBe(value);
  });
});
