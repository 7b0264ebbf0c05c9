#!/usr/bin/env python3
"""The GraphQL queries of the corpus's collection files, as one JSON array of texts: Bruno YAML
requests of type graphql, and Postman requests whose body mode is graphql."""
import json
import pathlib
import sys

import yaml

root = pathlib.Path(sys.argv[1])
queries = []
for path in sorted(root.glob("bruno/**/*.yml")):
    doc = yaml.safe_load(path.read_text(encoding="utf-8"))
    if isinstance(doc, dict) and isinstance(doc.get("graphql"), dict):
        query = (doc["graphql"].get("body") or {}).get("query")
        if isinstance(query, str):
            queries.append(query)
for path in sorted(root.glob("postman/collections/*.json")):
    try:
        doc = json.loads(path.read_text(encoding="utf-8"))
    except ValueError:
        continue

    def walk(items):
        for item in items if isinstance(items, list) else []:
            if not isinstance(item, dict):
                continue
            walk(item.get("item"))
            request = item.get("request")
            body = request.get("body") if isinstance(request, dict) else None
            if isinstance(body, dict) and body.get("mode") == "graphql":
                query = (body.get("graphql") or {}).get("query")
                if isinstance(query, str):
                    queries.append(query)

    walk(doc.get("item"))
json.dump(queries, sys.stdout)
