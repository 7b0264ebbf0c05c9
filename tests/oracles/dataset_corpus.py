"""Writes the data files that the dataset oracle tests read, into the folder given.

CSV files come from Python's own csv writer in several dialects (comma, semicolon and tab
delimiters; LF, CRLF and CR line ends; minimal and full quoting), with fields that hold
quotes, delimiters, line breaks, blanks and non-ASCII letters, rows of uneven length, a
byte-order mark; plus real files of the machine and of the shared sample corpus when they
are there. JSON files are arrays taken from the real JSON documents of the sample corpus
(collections, HAR logs, API descriptions), and one array of awkward values.

Usage: dataset_corpus.py <out-dir> [<shared-corpus-dir>]
"""

import csv
import json
import os
import random
import shutil
import sys

out = sys.argv[1]
shared = sys.argv[2] if len(sys.argv) > 2 else ""
os.makedirs(out, exist_ok=True)
rng = random.Random(20261228)

PIECES = ["plain", "two words", " padded ", "comma, inside", "semi;colon", "tab\there", 'say "hi"',
          '"', '""', "line\nbreak", "crlf\r\nbreak", "cr\rbreak", "", " ", "caf\u00e9", "\u65e5\u672c",
          "emoji \U0001F600", "trailing,", "=1+2", "123", "-4.5e3", "null", "[1,2]", "{\"a\":1}"]


def field(terminator):
    # The writer quotes a field for the line-end characters of its own line end only: a
    # bare CR inside an LF file (or LF inside a CR file) would be a line end to every
    # reader that takes all three, and text to one that guesses a single kind per file.
    other = {"\n": "\r", "\r": "\n"}.get(terminator, "")
    pieces = [p for p in PIECES if not other or other not in p]
    return "".join(rng.choice(pieces) for _ in range(rng.randint(1, 2)))


def write_csv(name, delimiter, terminator, quoting, rows, bom=False):
    path = os.path.join(out, name)
    with open(path, "w", newline="", encoding="utf-8-sig" if bom else "utf-8") as f:
        w = csv.writer(f, delimiter=delimiter, lineterminator=terminator, quoting=quoting)
        for row in rows:
            w.writerow(row)


def table(columns, count, terminator, ragged=False):
    header = ["id"] + ["col %d" % i for i in range(1, columns)]
    rows = [header]
    for n in range(count):
        width = columns if not ragged else rng.randint(1, columns + 2)
        rows.append([str(n)] + [field(terminator) for _ in range(width - 1)])
    return rows


# Every row's first field is plain, so that the header line of each file names its
# delimiter unambiguously, as a real export's header does.
write_csv("comma_lf.csv", ",", "\n", csv.QUOTE_MINIMAL, table(6, 200, "\n"))
write_csv("comma_crlf.csv", ",", "\r\n", csv.QUOTE_MINIMAL, table(5, 200, "\r\n"))
write_csv("comma_cr.csv", ",", "\r", csv.QUOTE_MINIMAL, table(4, 150, "\r"))
write_csv("quote_all.csv", ",", "\r\n", csv.QUOTE_ALL, table(5, 150, "\r\n"))
write_csv("semicolon.csv", ";", "\r\n", csv.QUOTE_MINIMAL, table(6, 150, "\r\n"))
write_csv("tabs.tsv", "\t", "\n", csv.QUOTE_MINIMAL, table(6, 150, "\n"))
write_csv("ragged.csv", ",", "\n", csv.QUOTE_MINIMAL, table(4, 200, "\n", ragged=True))
write_csv("bom.csv", ",", "\r\n", csv.QUOTE_MINIMAL, table(3, 50, "\r\n"), bom=True)
write_csv("wide.csv", ",", "\n", csv.QUOTE_MINIMAL, table(120, 40, "\n"))

# Blank lines between records, and a file without a final line end.
with open(os.path.join(out, "blank_lines.csv"), "w", newline="", encoding="utf-8") as f:
    f.write('name,note\n\nAda,"first\n\nline"\n\n\r\n  ,\nGrace,x\n')
with open(os.path.join(out, "no_final_newline.csv"), "w", newline="", encoding="utf-8") as f:
    f.write('a;b;c\r\n1;"2;3";4\r\n5;6;"7""8"')
# A TSV writer that never quotes: quotes inside fields are ordinary characters.
with open(os.path.join(out, "bare_quotes.tsv"), "w", newline="", encoding="utf-8") as f:
    f.write('id\tcommand\n1\tcurl -H "Accept: */*" http://x\n2\techo \'a\' "b"\n')

# Real files: Debian's release tables, and the sample corpus's tab-separated indexes.
for real in ["/usr/share/distro-info/debian.csv", "/usr/share/distro-info/ubuntu.csv"]:
    if os.path.isfile(real):
        shutil.copy(real, os.path.join(out, "real_" + os.path.basename(real)))
for sub in ["curl", "httpie"]:
    index = os.path.join(shared, sub, "INDEX.tsv")
    if shared and os.path.isfile(index):
        shutil.copy(index, os.path.join(out, "real_%s_index.tsv" % sub))

# JSON: arrays out of real documents (the first few of each document that hold two or
# more elements), and awkward values.
arrays = []


def collect(value, found):
    if isinstance(value, list):
        if len(value) >= 2:
            found.append(value)
        for item in value:
            collect(item, found)
    elif isinstance(value, dict):
        for item in value.values():
            collect(item, found)


if shared and os.path.isdir(shared):
    for root, _, names in sorted(os.walk(shared)):
        for name in sorted(names):
            if not name.endswith((".json", ".har")):
                continue
            try:
                with open(os.path.join(root, name), encoding="utf-8") as f:
                    document = json.load(f)
            except (ValueError, UnicodeDecodeError):
                continue
            found = []
            collect(document, found)
            arrays.extend(found[:3])
            if len(arrays) >= 60:
                break
        if len(arrays) >= 60:
            break
for n, array in enumerate(arrays):
    with open(os.path.join(out, "real_%02d.json" % n), "w", encoding="utf-8") as f:
        json.dump(array, f, ensure_ascii=False, indent=1)
with open(os.path.join(out, "values.json"), "w", encoding="utf-8") as f:
    f.write('[{"n": 1.50, "big": 123456789012345678901234567890, "neg": -0.0, "tiny": 1e-7, "huge": 1e300,'
            ' "k": 1e16, "j": 1e15, "s": "t\\u00e9\\t\\"x\\"", "nul": null, "b": false,'
            ' "nested": {"z": [1, 2.5, {"q": "\\u0001/"}], "y": {}}, "": "empty name"},'
            ' 7, "text", [3, 4], null, {"n": 2, "n": 3, "extra": true}]')
