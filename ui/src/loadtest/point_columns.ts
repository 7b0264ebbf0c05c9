// A load test's points as columns of numbers, one a field, kept in fixed-size blocks of
// Float64Array. Hours of points then hold no object a point for the collector to visit, and
// appending a point writes one number a field, never moving what is kept.

import type { LoadTestPoint } from "../gen/commands";

export type PointField = keyof LoadTestPoint;

/** Every field of a point, in the order the columns keep them. */
export const POINT_FIELDS = [
  "t_ms",
  "active_vus",
  "target_vus",
  "rps",
  "error_rps",
  "p50_ms",
  "p90_ms",
  "p95_ms",
  "p99_ms",
  "max_ms",
  "mean_ms",
  "bytes_in_per_s",
  "bytes_out_per_s",
] as const satisfies readonly PointField[];
/** Fails to compile when a point gains a field the columns do not keep. */
const everyField: Record<Exclude<PointField, (typeof POINT_FIELDS)[number]>, never> = {};
void everyField;

/** Points a block holds (a power of two). */
const BLOCK_SHIFT = 12;
const BLOCK = 1 << BLOCK_SHIFT;
const MASK = BLOCK - 1;

const FIELD_INDEX = new Map<PointField, number>(POINT_FIELDS.map((f, i) => [f, i]));

export class PointColumns {
  private blocks: Float64Array[][] = POINT_FIELDS.map(() => []);
  private count = 0;

  static of(points: readonly LoadTestPoint[]): PointColumns {
    const columns = new PointColumns();
    for (const p of points) columns.push(p);
    return columns;
  }

  get length(): number {
    return this.count;
  }

  /** Appends a point; a field that is not a finite number is kept as 0. */
  push(point: LoadTestPoint): void {
    const at = this.count & MASK;
    if (at === 0) this.blocks.forEach((column) => column.push(new Float64Array(BLOCK)));
    const block = this.count >> BLOCK_SHIFT;
    POINT_FIELDS.forEach((field, f) => {
      const v = point[field];
      this.blocks[f][block][at] = Number.isFinite(v) ? v : 0;
    });
    this.count++;
  }

  /** The field's column, read by index (0 ≤ i < length); it reads points appended later too. */
  column(field: PointField): (i: number) => number {
    const blocks = this.blocks[FIELD_INDEX.get(field)!];
    return (i) => blocks[i >> BLOCK_SHIFT][i & MASK];
  }
}
