"""Prints, for each TOML file named on the command line, one JSON line: its values as
python3's tomllib reads them, tables with their keys in file order. Each value is a
one-member object naming its kind: {"table": [[key, value], ...]}, {"array": [...]},
{"string": s}, {"integer": "123"}, {"float": "1.5"} (repr), {"boolean": b},
{"datetime": isoformat}."""
import datetime
import json
import sys
import tomllib


def typed(value):
    if isinstance(value, dict):
        return {"table": [[k, typed(v)] for k, v in value.items()]}
    if isinstance(value, list):
        return {"array": [typed(v) for v in value]}
    if isinstance(value, bool):
        return {"boolean": value}
    if isinstance(value, int):
        return {"integer": str(value)}
    if isinstance(value, float):
        return {"float": repr(value)}
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
        return {"datetime": value.isoformat()}
    return {"string": value}


for path in sys.argv[1:]:
    with open(path, "rb") as f:
        print(json.dumps(typed(tomllib.load(f))))
