"""Writes a JSON request fixture as another tool would: YAML through python3-yaml's
safe_dump (block or flow style), TOML through python3-toml's dumps (tables, or every
nested table inline). Usage: dump_request.py FIXTURE yaml-block|yaml-flow|toml|toml-inline"""

import json
import sys

import toml
import yaml


class InlineTable(dict, toml.decoder.InlineTableDict):
    pass


def holds_table(value):
    if isinstance(value, dict):
        return True
    if isinstance(value, list):
        return any(holds_table(v) for v in value)
    return False


def inline(value):
    """Every table that holds no table (and stands outside an array) becomes an inline
    table: python3-toml writes a nested inline table across lines, which TOML forbids,
    and writes an inline table inside an array as the list of its keys."""
    if isinstance(value, dict):
        inner = {k: inline(v) for k, v in value.items()}
        return inner if any(holds_table(v) for v in value.values()) else InlineTable(inner)
    return value


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        doc = json.load(f)
    style = sys.argv[2]
    if style == "yaml-block":
        out = yaml.safe_dump(doc, default_flow_style=False, allow_unicode=True, sort_keys=False)
    elif style == "yaml-flow":
        out = yaml.safe_dump(doc, default_flow_style=True, allow_unicode=False)
    elif style == "toml":
        out = toml.dumps(doc)
    elif style == "toml-inline":
        top = {k: inline(v) for k, v in doc.items()}
        out = toml.dumps(top, encoder=toml.TomlPreserveInlineDictEncoder())
    else:
        sys.exit("unknown style " + style)
    sys.stdout.write(out)


main()
