// What a line chart draws of a long series: past twice as many points as the chart is wide,
// each time bucket (a power of two of milliseconds, at most a pixel wide) is drawn as two
// points carrying the bucket's smallest and largest value of every series, so that the line
// looks as the full series would while the points drawn stay bounded by the chart's width.
// The buckets are kept up to date point by point as the series grows: appending a point
// costs the same after hours as after seconds. The full series stays with the caller.
// Only the last bucket changes as points arrive: everything drawn before it is settled, so
// that a chart can keep what it drew of it and redraw the end alone (`settledLength`).

/** The full series: times ascending, one value column per series, all of one length. */
export interface FullColumns {
  times: readonly number[];
  values: readonly (readonly number[])[];
}

/** The smallest power of two of milliseconds whose buckets over `spanMs` fit in `widthPx` pixels. */
export function bucketMsFor(spanMs: number, widthPx: number): number {
  const wanted = Math.max(1, spanMs) / Math.max(1, widthPx);
  return 2 ** Math.max(0, Math.ceil(Math.log2(wanted)));
}

export class DecimatedColumns {
  /** What the chart draws: the full columns themselves while they are short. */
  times: readonly number[] = [];
  values: readonly (readonly number[])[] = [];
  private ownTimes: number[] = [];
  private ownValues: number[][] = [];
  /** The full time column drawn from: a new array means a new series. */
  private source: readonly number[] | null = null;
  private bucketMs = 0;
  private lastBucket = -1;
  private consumed = 0;

  /** Whether the drawn columns are buckets (else they are the full columns). */
  get bucketed(): boolean {
    return this.bucketMs > 0;
  }

  /** How many of the drawn points no later point of this series changes, counted in whole
   *  steps of `stepBuckets` buckets; none while the series is drawn as it is. */
  settledLength(stepBuckets: number): number {
    if (this.bucketMs === 0) return 0;
    const buckets = this.ownTimes.length / 2;
    const step = Math.max(1, Math.floor(stepBuckets));
    return Math.max(0, Math.floor((buckets - 1) / step) * step * 2);
  }

  /** Brings the drawn columns up to date with `full`, shown over `spanMs` on `widthPx` pixels. */
  update(full: FullColumns, spanMs: number, widthPx: number): void {
    const n = full.times.length;
    if (n <= 2 * Math.max(1, widthPx)) {
      this.source = full.times;
      this.bucketMs = 0;
      this.times = full.times;
      this.values = full.values;
      return;
    }
    const bucketMs = bucketMsFor(spanMs, widthPx);
    if (full.times !== this.source || bucketMs !== this.bucketMs || n < this.consumed) {
      this.source = full.times;
      this.bucketMs = bucketMs;
      this.ownTimes = [];
      this.ownValues = full.values.map(() => []);
      this.lastBucket = -1;
      this.consumed = 0;
      this.times = this.ownTimes;
      this.values = this.ownValues;
    }
    for (let i = this.consumed; i < n; i++) this.add(full, i);
    this.consumed = n;
  }

  private add(full: FullColumns, i: number): void {
    const t = full.times[i];
    const bucket = Math.floor(t / this.bucketMs);
    const times = this.ownTimes;
    if (bucket === this.lastBucket && times.length >= 2) {
      const hi = times.length - 1;
      times[hi] = t;
      full.values.forEach((column, s) => {
        const v = column[i];
        const own = this.ownValues[s];
        if (v < own[hi - 1]) own[hi - 1] = v;
        if (v > own[hi]) own[hi] = v;
      });
      return;
    }
    this.lastBucket = bucket;
    times.push(t, t);
    full.values.forEach((column, s) => this.ownValues[s].push(column[i], column[i]));
  }
}
