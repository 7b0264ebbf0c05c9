// What a line chart draws of a long series: past twice as many points as the chart is wide,
// each time bucket (a power of two of milliseconds, at most a pixel wide) is drawn as two
// points carrying the bucket's smallest and largest value of every series, so that the line
// looks as the full series would while the points drawn stay bounded by the chart's width.
// The buckets are kept up to date point by point as the series grows: appending a point
// costs the same after hours as after seconds. The full series stays with the caller, read
// point by point (it need not be an array).
// Only the last bucket changes as points arrive: everything drawn before it is settled, so
// that a chart can keep what it drew of it and redraw the end alone (`settledLength`).

/** The full series: times ascending, one value series per column, all of one length. The
 *  same object growing is the same series; another object is another series. */
export interface FullColumns {
  readonly length: number;
  readonly seriesCount: number;
  time(i: number): number;
  value(series: number, i: number): number;
}

/** The smallest power of two of milliseconds whose buckets over `spanMs` fit in `widthPx` pixels. */
export function bucketMsFor(spanMs: number, widthPx: number): number {
  const wanted = Math.max(1, spanMs) / Math.max(1, widthPx);
  return 2 ** Math.max(0, Math.ceil(Math.log2(wanted)));
}

export class DecimatedColumns {
  /** What the chart draws: every point while the series is short, else two a bucket. */
  times: number[] = [];
  values: number[][] = [];
  /** The series drawn from. */
  private source: FullColumns | null = null;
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
    const buckets = this.times.length / 2;
    const step = Math.max(1, Math.floor(stepBuckets));
    return Math.max(0, Math.floor((buckets - 1) / step) * step * 2);
  }

  /** Brings the drawn columns up to date with `full`, shown over `spanMs` on `widthPx` pixels,
   *  reading only the points that arrived since the last call while the buckets stay. */
  update(full: FullColumns, spanMs: number, widthPx: number): void {
    const n = full.length;
    const seriesCount = full.seriesCount;
    const bucketMs = n <= 2 * Math.max(1, widthPx) ? 0 : bucketMsFor(spanMs, widthPx);
    if (full !== this.source || bucketMs !== this.bucketMs || n < this.consumed || this.values.length !== seriesCount) {
      this.source = full;
      this.bucketMs = bucketMs;
      this.times = [];
      this.values = Array.from({ length: seriesCount }, () => []);
      this.lastBucket = -1;
      this.consumed = 0;
    }
    for (let i = this.consumed; i < n; i++) {
      if (bucketMs === 0) this.copy(full, i);
      else this.add(full, i);
    }
    this.consumed = n;
  }

  private copy(full: FullColumns, i: number): void {
    this.times.push(full.time(i));
    this.values.forEach((own, s) => own.push(full.value(s, i)));
  }

  private add(full: FullColumns, i: number): void {
    const t = full.time(i);
    const bucket = Math.floor(t / this.bucketMs);
    const times = this.times;
    if (bucket === this.lastBucket && times.length >= 2) {
      const hi = times.length - 1;
      times[hi] = t;
      this.values.forEach((own, s) => {
        const v = full.value(s, i);
        if (v < own[hi - 1]) own[hi - 1] = v;
        if (v > own[hi]) own[hi] = v;
      });
      return;
    }
    this.lastBucket = bucket;
    times.push(t, t);
    this.values.forEach((own, s) => {
      const v = full.value(s, i);
      own.push(v, v);
    });
  }
}
