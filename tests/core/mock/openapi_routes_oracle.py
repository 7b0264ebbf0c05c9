#!/usr/bin/env python3
"""Prints, for an OpenAPI / Swagger file, one line per operation: the method, the path key
and the status of the response a mock answers first (the lowest 2xx key, else "default"
as 200, else the first numeric key, else 200); "no-paths" for a file without a paths object. Read with PyYAML, which reads JSON too."""
import re
import sys

import yaml

METHODS = ["get", "post", "put", "patch", "delete", "head", "options"]


def resolve(doc, value, hops=8):
    while hops and isinstance(value, dict) and isinstance(value.get("$ref"), str) and value["$ref"].startswith("#"):
        target = doc
        for token in value["$ref"][1:].split("/")[1:]:
            token = token.replace("~1", "/").replace("~0", "~")
            if isinstance(target, dict) and token in target:
                target = target[token]
            elif isinstance(target, list) and token.isdigit() and int(token) < len(target):
                target = target[int(token)]
            else:
                return value
        value = target
        hops -= 1
    return value


def first_status(operation):
    responses = operation.get("responses") if isinstance(operation, dict) else None
    if not isinstance(responses, dict):
        return 200
    numeric = []
    for key in responses:
        text = str(key)
        if re.fullmatch(r"\+?[0-9]+", text) and int(text) <= 65535:
            numeric.append(int(text))
    ok = [s for s in numeric if 200 <= s <= 299]
    if ok:
        return min(ok)
    if "default" in responses:
        return 200
    return numeric[0] if numeric else 200


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        doc = yaml.safe_load(f)
    if not isinstance(doc, dict) or not isinstance(doc.get("paths"), dict):
        print("no-paths")
        return
    for key, item in doc["paths"].items():
        item = resolve(doc, item)
        if not isinstance(item, dict):
            continue
        for method in METHODS:
            if method in item:
                print(method.upper(), key, first_status(item[method]))


main()
