#!/usr/bin/env python3
"""Exits 0 when two XML files parse (xml.etree) to the same tree, texts trimmed."""
import sys
import xml.etree.ElementTree as ET


def canon(e):
    return (e.tag, sorted(e.attrib.items()), (e.text or "").strip(), (e.tail or "").strip(), [canon(c) for c in e])


a, b = (ET.parse(p).getroot() for p in sys.argv[1:3])
if canon(a) != canon(b):
    print("trees differ")
    sys.exit(1)
