# Exact order statistics of a set of latencies, for the histogram tests. argv[1]: a file of
# whole microseconds, one per line; argv[2]: quantiles separated by commas. Values are
# saturated to 1..120000000 first, as the histogram records them. Prints a JSON object:
# "at" (the value of rank max(ceil(q * n), 1) in ascending order, per quantile, q above 1
# taken as 1), "min", "max", "mean", "stdev" (population) and "rms".
import json
import math
import sys

values = sorted(min(max(int(line), 1), 120000000) for line in open(sys.argv[1]) if line.strip())
quantiles = [float(q) for q in sys.argv[2].split(",")]
n = len(values)
at = []
for q in quantiles:
    q = min(q, 1.0)
    rank = max(math.ceil(q * n), 1)
    at.append(values[rank - 1])
mean = math.fsum(values) / n
variance = math.fsum((v - mean) ** 2 for v in values) / n
rms = math.sqrt(math.fsum(v * v for v in values) / n)
print(json.dumps({"at": at, "min": values[0], "max": values[-1], "mean": mean, "stdev": math.sqrt(variance), "rms": rms}))
