# Compares laid-out JSON texts with python3's json.dumps(indent=2, ensure_ascii=False), for
# the capture tests. argv[1]: a JSON list of {"source": <file>, "laid_out": <file>,
# "truncated": bool}. Prints {"exact": n, "same_tokens": [sources], "mismatches": [...]}.
# Python writes every string and number again (escapes resolved, 1.50 as 1.5), where the
# layout under test keeps them as sent: a text that differs only there is listed under
# "same_tokens" when each line holds the same indentation, key, value and comma as
# python's. A truncated text is compared on its complete lines.
import json
import sys
from decimal import Decimal

DECODER = json.JSONDecoder()


def value_of(text):
    return json.loads(text, parse_float=Decimal, parse_int=Decimal)


def tokens_of(line):
    indent = len(line) - len(line.lstrip(" "))
    s = line.strip()
    comma = s.endswith(",")
    if comma:
        s = s[:-1]
    key = None
    if s.startswith('"'):
        first, end = DECODER.raw_decode(s)
        if s[end:].startswith(": "):
            key, s = first, s[end + 2:]
    value = ("punctuation", s) if s in ("{", "}", "[", "]", "{}", "[]") else ("value", value_of(s))
    return indent, comma, key, value


def same_tokens(ours, theirs):
    if len(ours) != len(theirs):
        return False
    try:
        return all(tokens_of(a) == tokens_of(b) for a, b in zip(ours, theirs))
    except ValueError:
        return False


exact, equivalent, mismatches = 0, [], []
for item in json.load(open(sys.argv[1])):
    with open(item["source"], "rb") as f:
        expected = json.dumps(json.loads(f.read()), indent=2, ensure_ascii=False)
    with open(item["laid_out"], "rb") as f:
        ours = f.read().decode("utf-8")
    if item["truncated"]:
        ours_lines = ours.split("\n")[:-1]
        theirs_lines = expected.split("\n")[: len(ours_lines)]
    else:
        ours_lines, theirs_lines = ours.split("\n"), expected.split("\n")
    if ours_lines == theirs_lines:
        exact += 1
    elif same_tokens(ours_lines, theirs_lines):
        equivalent.append(item["source"])
    else:
        first = next((i for i, (a, b) in enumerate(zip(ours_lines, theirs_lines)) if a != b),
                     min(len(ours_lines), len(theirs_lines)))
        mismatches.append({"source": item["source"], "line": first + 1,
                           "ours": ours_lines[first] if first < len(ours_lines) else None,
                           "python": theirs_lines[first] if first < len(theirs_lines) else None})
print(json.dumps({"exact": exact, "same_tokens": equivalent, "mismatches": mismatches}))
