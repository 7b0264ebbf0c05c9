// Reads {"significant_figures": n, "values": [...], "percentiles": [...]} on stdin, records
// the values (above 120000000 saturated to it) in hdr-histogram-js with the latency
// histogram's bounds, and prints its figures: min, max (the highest value equivalent to the
// largest recorded), mean, standard deviation, the recorded values in order (value
// iterated to, lowest equivalent, count), and its own getValueAtPercentile per percentile.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const hdr = createRequire(import.meta.url)("hdr-histogram-js");
const input = JSON.parse(readFileSync(0, "utf8"));
const histogram = hdr.build({
  bitBucketSize: 64,
  lowestDiscernibleValue: 1,
  highestTrackableValue: 120000000,
  numberOfSignificantValueDigits: input.significant_figures,
  useWebAssembly: false,
  autoResize: false,
});
for (const v of input.values) histogram.recordValue(Math.min(v, 120000000));
const recorded = [];
const iterator = histogram.recordedValuesIterator;
iterator.reset();
while (iterator.hasNext()) {
  const step = iterator.next();
  recorded.push([step.valueIteratedTo, histogram.lowestEquivalentValue(step.valueIteratedTo), step.countAtValueIteratedTo]);
}
process.stdout.write(
  JSON.stringify({
    min: histogram.minNonZeroValue,
    max: histogram.highestEquivalentValue(histogram.maxValue),
    mean: histogram.mean,
    stdev: histogram.stdDeviation,
    count: histogram.totalCount,
    recorded,
    at_percentile: input.percentiles.map((p) => histogram.getValueAtPercentile(p)),
  }),
);
