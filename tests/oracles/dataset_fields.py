"""Python's reading of a data file, as JSON on standard output, for the dataset tests.

csv <file> <delimiter>: every record of csv.reader with that delimiter (the file opened
with newline="" and its byte-order mark dropped), empty lines left out.
json <file>: the columns (member names in first-seen order, "value" for elements that are
not objects) and the rows, each value as text: null empty, a string itself, anything else
its compact JSON.
"""

import csv
import json
import sys


def text_of(value):
    if value is None:
        return ""
    if isinstance(value, str):
        return value
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


mode, path = sys.argv[1], sys.argv[2]
if mode == "csv":
    with open(path, newline="", encoding="utf-8-sig") as f:
        records = [r for r in csv.reader(f, delimiter=sys.argv[3]) if r != []]
    json.dump(records, sys.stdout, ensure_ascii=False)
else:
    with open(path, encoding="utf-8-sig") as f:
        data = json.load(f)
    columns = []
    for item in data:
        names = list(item.keys()) if isinstance(item, dict) else ["value"]
        for name in names:
            if name not in columns:
                columns.append(name)
    rows = []
    for item in data:
        if isinstance(item, dict):
            rows.append([text_of(item[c]) if c in item else "" for c in columns])
        else:
            rows.append([text_of(item) if c == "value" else "" for c in columns])
    json.dump({"columns": columns, "rows": rows}, sys.stdout, ensure_ascii=False)
