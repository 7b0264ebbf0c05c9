"""The Python side of bench_dataset_parse.

write <dir>: writes data.csv (100,000 rows of 20 columns, about 50 MB, with quoted fields
that hold commas, quotes and line breaks) and data.json (the same rows as an array of
objects).
csv <file> | json <file>: reads the file with csv.reader (every row kept) or json.load and
prints the seconds the read took.
"""
import csv
import json
import os
import random
import sys
import time

if sys.argv[1] == "write":
    out = sys.argv[2]
    rng = random.Random(7)
    columns = ["id"] + ["field_%02d" % i for i in range(1, 20)]
    words = ["alpha", "beta", "gamma", "delta", "say \"hi\"", "a, b", "line\nbreak", "caf\u00e9", "12345", "-7.25"]
    rows = []
    for n in range(100000):
        rows.append([str(n)] + [" ".join(rng.choice(words) for _ in range(3 + (rng.random() < 0.55))) for _ in range(19)])
    with open(os.path.join(out, "data.csv"), "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\r\n")
        w.writerow(columns)
        w.writerows(rows)
    with open(os.path.join(out, "data.json"), "w", encoding="utf-8") as f:
        json.dump([dict(zip(columns, row)) for row in rows], f, ensure_ascii=False)
    sys.exit(0)

start = time.perf_counter()
with open(sys.argv[2], newline="" if sys.argv[1] == "csv" else None, encoding="utf-8") as f:
    if sys.argv[1] == "csv":
        rows = list(csv.reader(f))
    else:
        rows = json.load(f)
print(f"{time.perf_counter() - start:.6f}")
