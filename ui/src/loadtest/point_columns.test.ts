import { describe, expect, it } from "vitest";
import type { LoadTestPoint } from "../gen/commands";
import { POINT_FIELDS, PointColumns } from "./point_columns";

/** Point `k` of a run: every field a different number, so that a mixed-up field shows. */
function point(k: number): LoadTestPoint {
  const p = {} as Record<(typeof POINT_FIELDS)[number], number>;
  POINT_FIELDS.forEach((field, f) => (p[field] = k * 100 + f + 0.25));
  return p as LoadTestPoint;
}

describe("the kept points of a load test", () => {
  it.each([0, 1, 4095, 4096, 4097, 8192, 12_345])("give back every field of %d points, across their blocks", (n) => {
    const points = Array.from({ length: n }, (_, k) => point(k));
    const columns = new PointColumns();
    points.forEach((p) => columns.push(p));
    expect(columns.length).toBe(n);
    const probes = [0, 1, 4095, 4096, 8191, 8192, n - 1].filter((i) => i >= 0 && i < n);
    const read = (of: PointColumns, i: number) => Object.fromEntries(POINT_FIELDS.map((field) => [field, of.column(field)(i)]));
    const given = PointColumns.of(points);
    expect(given.length).toBe(n);
    for (const i of probes) {
      expect(read(columns, i)).toEqual(points[i]);
      expect(read(given, i)).toEqual(points[i]);
    }
  });

  it("a column read before the points grew reads the points that came after", () => {
    const columns = new PointColumns();
    const rps = columns.column("rps");
    const times = columns.column("t_ms");
    for (let k = 0; k < 5000; k++) columns.push(point(k));
    expect([rps(0), rps(4095), rps(4096), rps(4999)]).toEqual([0, 4095, 4096, 4999].map((k) => point(k).rps));
    expect(times(4999)).toBe(point(4999).t_ms);
  });

  it.each([
    ["not a number", Number.NaN],
    ["infinite", Number.POSITIVE_INFINITY],
    ["missing", undefined],
  ])("keep a field that is %s as 0", (_what, value) => {
    const columns = new PointColumns();
    columns.push({ ...point(3), p99_ms: value as number });
    expect(columns.column("p99_ms")(0)).toBe(0);
    expect(columns.column("p95_ms")(0)).toBe(point(3).p95_ms);
  });
});
