#!/usr/bin/env python3
"""Reference results for the body toggles' corpus test, from tools that parse fully.

Usage: body_toggles_oracle.py json|yaml|xml RECORDS
RECORDS holds one JSON object per line: {"original": text, "result": text, "path": path}
(json: templates already read as 0). Prints one line per record: "ok", "skip <why>" or
"FAIL <why>". json: the result loads as `jq 'delpaths([path])'` of the original; yaml:
the result loads as the original less that key; xml: the result's `xmllint --noblanks
--c14n` form equals that of `xmlstarlet ed -d` of the element (white space between tags
aside)."""

import json
import re
import subprocess
import sys

import yaml


def pointer_tokens(path):
    return [t.replace("~1", "/").replace("~0", "~") for t in path.split("/")[1:]]


def concrete_path(doc, path):
    """RFC 6901 tokens as keys and indexes of the loaded document, or None."""
    out = []
    node = doc
    for token in pointer_tokens(path):
        if isinstance(node, list):
            if not token.isdigit() or int(token) >= len(node):
                return None
            out.append(int(token))
            node = node[int(token)]
        elif isinstance(node, dict):
            if token not in node:
                return None
            out.append(token)
            node = node[token]
        else:
            return None
    return out


def as_floats(text):
    return json.loads(text, parse_int=float, parse_float=float)


def check_json(records):
    jobs, verdicts = [], [None] * len(records)
    for i, r in enumerate(records):
        try:
            doc = json.loads(r["original"])
        except ValueError:
            verdicts[i] = "skip the original is not strict JSON"
            continue
        path = concrete_path(doc, r["path"])
        if path is None:
            verdicts[i] = "skip a repeated key hides the path"
            continue
        jobs.append((i, {"doc": doc, "path": path}))
    if jobs:
        feed = "".join(json.dumps(job) + "\n" for _, job in jobs)
        out = subprocess.run(["jq", "-c", ". as $r | $r.doc | delpaths([$r.path])"], input=feed, text=True,
                             capture_output=True, check=True).stdout.splitlines()
        assert len(out) == len(jobs), "jq gave fewer lines than records"
        for (i, _), expected in zip(jobs, out):
            try:
                got = as_floats(records[i]["result"])
            except ValueError as e:
                verdicts[i] = f"FAIL the result does not load: {e}"
                continue
            verdicts[i] = "ok" if got == as_floats(expected) else f"FAIL differs from jq: {expected[:200]}"
    return verdicts


def delete_key(doc, path):
    keys = pointer_tokens(path)
    node = doc
    for key in keys[:-1]:
        node = node[int(key)] if isinstance(node, list) else node[key]
    last = keys[-1]
    if isinstance(node, list):
        del node[int(last)]
    else:
        del node[last]


def check_yaml(records):
    verdicts = []
    loader = getattr(yaml, "CSafeLoader", yaml.SafeLoader)
    for r in records:
        original = yaml.load(r["original"], Loader=loader)
        try:
            delete_key(original, r["path"])
        except (KeyError, IndexError, TypeError, ValueError):
            verdicts.append("skip the loaded document has no such key")
            continue
        try:
            got = yaml.load(r["result"], Loader=loader)
        except yaml.YAMLError as e:
            verdicts.append(f"FAIL the result does not load: {e}")
            continue
        if got is None and original in ({}, []):
            got = original
        verdicts.append("ok" if got == original else f"FAIL differs after removing {r['path']}")
    return verdicts


def c14n(text):
    """The canonical form; white space between tags is dropped, since a removed element
    takes its whole lines with it and xmlstarlet leaves the indentation around it."""
    done = subprocess.run(["xmllint", "--noblanks", "--c14n", "-"], input=text.encode(), capture_output=True)
    return re.sub(rb">\s+<", b"><", done.stdout) if done.returncode == 0 else None


def xpath_of(path):
    steps = []
    for step in path.split("/")[1:]:
        name, _, rest = step.partition("[")
        steps.append(f"*[name()='{name}'][{rest[:-1]}]")
    return "/" + "/".join(steps)


def check_xml(records):
    verdicts = []
    for r in records:
        original = c14n(r["original"])
        if original is None:
            verdicts.append("skip the original is not well-formed XML")
            continue
        edited = subprocess.run(["xmlstarlet", "ed", "-d", xpath_of(r["path"])], input=r["original"].encode(),
                                capture_output=True)
        expected = c14n(edited.stdout.decode()) if edited.returncode == 0 else None
        if expected is None:
            verdicts.append("skip xmlstarlet cannot edit it")
            continue
        got = c14n(r["result"])
        verdicts.append("ok" if got == expected else f"FAIL differs from xmlstarlet for {r['path']}")
    return verdicts


def main():
    kind, records_file = sys.argv[1], sys.argv[2]
    with open(records_file, encoding="utf-8") as f:
        records = [json.loads(line) for line in f if line.strip()]
    verdicts = {"json": check_json, "yaml": check_yaml, "xml": check_xml}[kind](records)
    for v in verdicts:
        print(v)


if __name__ == "__main__":
    main()
