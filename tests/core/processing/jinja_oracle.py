"""Reference results for template expressions, from Jinja2.

Reads a JSON file {"variables": {name: text}, "json_values": {name: value},
"expressions": [text]} and writes a JSON list: for each expression the text Jinja2
displays for its value, or null when it has no value (a compile or evaluation error,
an undefined or a none result). Variables are typed as the template lookup types them.
"""
import json
import re
import sys

from jinja2 import Environment, Undefined

INT = re.compile(r"[+-]?[0-9]+")
FLOAT = re.compile(r"[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?|[+-]?(inf|infinity|nan)", re.IGNORECASE)


def typed(text):
    trimmed = text.strip()
    if INT.fullmatch(trimmed) and -2**63 <= int(trimmed) < 2**63:
        return int(trimmed)
    if FLOAT.fullmatch(trimmed):
        return float(trimmed)
    return text


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        data = json.load(f)
    names = {k: typed(v) for k, v in data["variables"].items() if k.isidentifier()}
    names.update({k: v for k, v in data["json_values"].items() if k.isidentifier()})
    env = Environment()
    results = []
    for text in data["expressions"]:
        try:
            value = env.compile_expression(text, undefined_to_none=False)(**names)
            if value is None or isinstance(value, Undefined):
                results.append(None)
            else:
                results.append(env.from_string("{{ v }}").render(v=value))
        except Exception:
            results.append(None)
    json.dump(results, sys.stdout, ensure_ascii=False)


main()
