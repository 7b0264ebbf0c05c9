import { describe, expect, it } from "vitest";
import { bucketMsFor, DecimatedColumns, type FullColumns } from "./chart_decimate";

/** A series of `n` points 250 ms apart: a slow wave and a spike every 97 points. */
function series(n: number): { times: number[]; values: number[][] } {
  const times: number[] = [];
  const a: number[] = [];
  const b: number[] = [];
  for (let k = 0; k < n; k++) {
    times.push((k + 1) * 250);
    a.push(100 + Math.sin(k / 40) * 20 + (k % 97 === 0 ? 500 : 0));
    b.push(k % 13);
  }
  return { times, values: [a, b] };
}

type Arrays = { times: number[]; values: number[][] };

/** The arrays read as a chart reads its series; the view follows the arrays as they grow. */
function view(arrays: Arrays): FullColumns {
  return {
    get length() {
      return arrays.times.length;
    },
    seriesCount: arrays.values.length,
    time: (i) => arrays.times[i],
    value: (s, i) => arrays.values[s][i],
  };
}

/** The first settled column of `kept` that `now` draws otherwise, or -1. A loop: this runs
 *  once for each of thousands of points, where a deep comparison of slices is slow. */
function firstChanged(kept: Arrays, now: { times: ArrayLike<number>; values: ArrayLike<number>[] }): number {
  for (let i = 0; i < kept.times.length; i++) {
    if (!Object.is(now.times[i], kept.times[i])) return i;
    for (let s = 0; s < kept.values.length; s++) {
      if (!Object.is(now.values[s][i], kept.values[s][i])) return i;
    }
  }
  return -1;
}

/** An empty series with as many value columns as `full`. */
function emptyLike(full: Arrays): Arrays {
  return { times: [], values: full.values.map(() => []) };
}

describe("the drawn columns of a line chart", () => {
  it.each([
    [3 * 3600_000, 700, 16384],
    [1000, 700, 2],
    [1, 700, 1],
    [10_000, 10_000, 1],
  ])("a span of %d ms on %d px buckets %d ms", (span, width, bucket) => expect(bucketMsFor(span, width)).toBe(bucket));

  it("draws a short series as it is", () => {
    const full = series(100);
    const drawn = new DecimatedColumns();
    drawn.update(view(full), 25_000, 700);
    expect(drawn.times).toEqual(full.times);
    expect(drawn.values).toEqual(full.values);
  });

  it("draws a long series in at most two points per pixel, keeping every bucket's extremes", () => {
    const full = series(43_200);
    const drawn = new DecimatedColumns();
    const span = 3 * 3600_000;
    drawn.update(view(full), span, 700);
    expect(drawn.times.length).toBeLessThanOrEqual(2 * 700 + 2);
    expect(Math.max(...drawn.values[0])).toBe(Math.max(...full.values[0]));
    expect(Math.min(...drawn.values[0])).toBe(Math.min(...full.values[0]));
    const bucket = bucketMsFor(span, 700);
    const extremes = new Map<number, [number, number]>();
    full.times.forEach((t, k) => {
      const b = Math.floor(t / bucket);
      const v = full.values[1][k];
      const seen = extremes.get(b);
      extremes.set(b, seen ? [Math.min(seen[0], v), Math.max(seen[1], v)] : [v, v]);
    });
    expect(drawn.times.length).toBe(2 * extremes.size);
    for (let i = 0; i < drawn.times.length; i += 2) {
      expect([drawn.values[1][i], drawn.values[1][i + 1]]).toEqual(extremes.get(Math.floor(drawn.times[i] / bucket)));
    }
    for (let i = 1; i < drawn.times.length; i++) expect(drawn.times[i]).toBeGreaterThanOrEqual(drawn.times[i - 1]);
  });

  it("grown point by point, draws what it draws when given the whole series at once", () => {
    const all = series(6000);
    const full = emptyLike(all);
    const growing = view(full);
    const live = new DecimatedColumns();
    for (let k = 0; k < all.times.length; k++) {
      full.times.push(all.times[k]);
      all.values.forEach((c, s) => full.values[s].push(c[k]));
      live.update(growing, 3600_000, 500);
    }
    const once = new DecimatedColumns();
    once.update(view(all), 3600_000, 500);
    expect([...live.times]).toEqual([...once.times]);
    expect(live.values.map((c) => [...c])).toEqual(once.values.map((c) => [...c]));
  });

  it("starts over when the series is replaced or the buckets change", () => {
    const drawn = new DecimatedColumns();
    const first = view(series(5000));
    drawn.update(first, 3600_000, 500);
    const wider = drawn.times.length;
    drawn.update(first, 3600_000, 1000);
    expect(drawn.times.length).toBeGreaterThan(wider);
    const other = series(3000);
    drawn.update(view(other), 3600_000, 500);
    expect(Math.max(...drawn.values[0])).toBe(Math.max(...other.values[0]));
  });

  it("settles nothing of a series drawn as it is", () => {
    const drawn = new DecimatedColumns();
    drawn.update(view(series(100)), 25_000, 700);
    expect(drawn.bucketed).toBe(false);
    expect(drawn.settledLength(16)).toBe(0);
  });

  it.each([1, 4, 16])("settles whole steps of %d buckets, never the open last bucket, and never changes a settled point", (step) => {
    const all = series(6000);
    const full = emptyLike(all);
    const growing = view(full);
    const live = new DecimatedColumns();
    let kept: Arrays | null = null;
    for (let k = 0; k < all.times.length; k++) {
      full.times.push(all.times[k]);
      all.values.forEach((c, s) => full.values[s].push(c[k]));
      live.update(growing, 3600_000, 200);
      if (!live.bucketed) continue;
      const settled = live.settledLength(step);
      expect(settled % (2 * step)).toBe(0);
      expect(settled).toBeLessThanOrEqual(live.times.length - 2);
      expect(settled).toBeGreaterThan(live.times.length - 2 - 2 * step - 1);
      // What was settled before is still drawn the same now.
      if (kept) expect(firstChanged(kept, live)).toBe(-1);
      kept = { times: live.times.slice(0, settled), values: live.values.map((c) => c.slice(0, settled)) };
    }
    expect(kept!.times.length).toBeGreaterThan(0);
  });
});
