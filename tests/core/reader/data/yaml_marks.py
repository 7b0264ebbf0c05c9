"""Prints, for each YAML file named on the command line, one JSON line: the nodes of its
first document as python3-yaml's composer (libyaml underneath) sees them, in document
order. Scalars ["S", line, column, text], mapping keys ["K", line, column, text],
mappings ["M", line, column] ... ["E"], sequences ["Q", line, column] ... ["E"], a node
met again through an alias ["A"]. Lines and columns count from 1. A file whose first
document does not compose prints ["ERROR"]; a file without a document ["NONE"]."""
import json
import sys

import yaml


def walk(node, out, seen):
    if id(node) in seen:
        out.append(["A"])
        return
    seen.add(id(node))
    mark = node.start_mark
    if isinstance(node, yaml.ScalarNode):
        out.append(["S", mark.line + 1, mark.column + 1, node.value])
    elif isinstance(node, yaml.SequenceNode):
        out.append(["Q", mark.line + 1, mark.column + 1])
        for item in node.value:
            walk(item, out, seen)
        out.append(["E"])
    else:
        out.append(["M", mark.line + 1, mark.column + 1])
        for key, value in node.value:
            if isinstance(key, yaml.ScalarNode) and id(key) not in seen:
                seen.add(id(key))
                out.append(["K", key.start_mark.line + 1, key.start_mark.column + 1, key.value])
            else:
                walk(key, out, seen)
            walk(value, out, seen)
        out.append(["E"])


for path in sys.argv[1:]:
    with open(path, "rb") as f:
        text = f.read()
    try:
        documents = yaml.compose_all(text, Loader=yaml.CSafeLoader)
        first = next(documents, None)
    except yaml.YAMLError:
        print(json.dumps(["ERROR"]))
        continue
    if first is None:
        print(json.dumps(["NONE"]))
        continue
    out = []
    walk(first, out, set())
    print(json.dumps(out))
