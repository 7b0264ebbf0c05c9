import { describe, expect, it } from "vitest";
import { nearestIndex, niceMax, rateLabel, timeSpanMs, timeStepS, timeTicks, tooltipLeft, tooltipTime, vusLabel } from "./chart_rules";

describe("the nice axis maximum", () => {
  it.each([
    [95, 100],
    [130, 150],
    [97, 100],
    [0, 1],
    [-3, 1],
    [Number.NaN, 1],
    [1, 1.2],
    [0.05, 0.06],
    [9999, 10000],
    [1500, 2000],
  ])("%d gives %d", (m, max) => {
    expect(niceMax(m)).toBeCloseTo(max, 10);
  });
});

describe("the time labels", () => {
  it.each([
    [10_000, 2],
    [1_000, 1],
    [6_000, 1],
    [6_001, 2],
    [3 * 3600_000, 1800],
    [6 * 3600_000, 3600],
    [100 * 3600_000, 3600],
  ])("a span of %d ms steps %d s", (span, step) => {
    expect(timeStepS(span)).toBe(step);
  });

  it("labels 0 to the span by the step", () => {
    expect(timeTicks(10_000)).toEqual([0, 2000, 4000, 6000, 8000, 10000]);
  });

  it("spans the planned time, the last point or one second", () => {
    expect(timeSpanMs(10_000, 4_000)).toBe(10_000);
    expect(timeSpanMs(0, 12_250)).toBe(12_250);
    expect(timeSpanMs(undefined, undefined)).toBe(1000);
  });
});

describe("the nearest point", () => {
  const times = [0, 250, 500, 750];
  it.each([
    [-50, 0],
    [100, 0],
    [125, 0],
    [130, 1],
    [740, 3],
    [9000, 3],
  ])("at %d ms is index %d", (t, index) => {
    expect(nearestIndex(times.length, (i) => times[i], t)).toBe(index);
  });
  it("the earlier neighbour wins when it is closer", () => {
    expect(nearestIndex(3, (i) => [0, 100, 1000][i], 520)).toBe(1);
  });
  it("is -1 without points", () => {
    expect(nearestIndex(0, () => 0, 5)).toBe(-1);
  });
});

describe("the axis and tooltip texts", () => {
  it.each([
    [999.4, "999"],
    [1000, "1.0k"],
    [12500, "12.5k"],
  ])("rate %d reads %s", (v, text) => expect(rateLabel(v)).toBe(text));
  it("writes virtual users and the hovered time", () => {
    expect(vusLabel(49.6)).toBe("50 VU");
    expect(tooltipTime(2250)).toBe("2.25 s");
  });
  it("keeps the tooltip 12 px right of the pointer and 170 px from the right edge", () => {
    expect(tooltipLeft(100, 600)).toBe(112);
    expect(tooltipLeft(500, 600)).toBe(430);
  });
});
