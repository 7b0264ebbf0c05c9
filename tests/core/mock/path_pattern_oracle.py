"""Python's `re` as the matching oracle of mock path patterns.

Reads a JSON document {"patterns": [...], "paths": [...]} from the file named by the
first argument and prints, for each pattern, for each path: null when re.search finds no
match, else the list of the groups p0, p1, ... as captured and as the route's variables
are decoded (percent-decoding "%" and two hexadecimal digits, "+" kept, invalid UTF-8 as
U+FFFD).

The patterns anchor with "$", which in RE2 ends the text only; Python's "$" also matches
before a final line feed, so the final "$" is read as Python's "\\Z".
"""

import json
import re
import sys
import urllib.parse


def decoded(text):
    return urllib.parse.unquote_to_bytes(text).decode("utf-8", errors="replace")


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    out = []
    for pattern in cases["patterns"]:
        assert pattern.endswith("$") and not pattern.endswith("\\$")
        compiled = re.compile(pattern[:-1] + r"\Z")
        names = sorted(compiled.groupindex, key=lambda name: int(name[1:]))
        row = []
        for path in cases["paths"]:
            m = compiled.search(path)
            if m is None:
                row.append(None)
            else:
                groups = [m.group(name) for name in names]
                row.append({"raw": groups, "decoded": [decoded(g) for g in groups]})
        out.append(row)
    json.dump(out, sys.stdout, ensure_ascii=False)


main()
