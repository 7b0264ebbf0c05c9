"""Reference values of flow expressions, from Jinja2.

Reads a JSON file {"scope": {name: value}, "expressions": [text]} (texts already in the
template engine's syntax) and writes a JSON list: for each expression its value as JSON
(an undefined value as null), or {"error": true} when it does not compile or evaluate.
Undefined values chain, as flow expressions want.
"""
import json
import math
import sys

from jinja2 import ChainableUndefined, Environment, Undefined


def to_json(value):
    if value is None or isinstance(value, Undefined):
        return None
    if isinstance(value, bool) or isinstance(value, int) or isinstance(value, str):
        return value
    if isinstance(value, float):
        return value if math.isfinite(value) else None
    if isinstance(value, (list, tuple)):
        return [to_json(v) for v in value]
    if isinstance(value, dict):
        out = {}
        for k, v in value.items():
            if not isinstance(k, str):
                raise TypeError("key")
            out[k] = to_json(v)
        return out
    raise TypeError(type(value).__name__)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        data = json.load(f)
    env = Environment(undefined=ChainableUndefined)
    results = []
    for text in data["expressions"]:
        try:
            value = env.compile_expression(text, undefined_to_none=False)(**data["scope"])
            results.append({"value": to_json(value)})
        except Exception:
            results.append({"error": True})
    json.dump(results, sys.stdout, ensure_ascii=False)


main()
