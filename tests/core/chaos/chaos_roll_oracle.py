#!/usr/bin/env python3
"""Fault rolls worked out independently of the engine, for its roll tests.

Reads one JSON object on stdin: {"seed", "policy" (the policy's JSON form), "target",
"url", "rolls"}, and prints the plans of that many rolls from one SplitMix64 generator
seeded with "seed", one JSON value per line: null for no plan, else an object with
latency_ms, error_status, drop, hang_ms, corrupt (absent values as null).
"""

import json
import math
import sys

MASK = (1 << 64) - 1


class SplitMix64:
    def __init__(self, seed):
        self.state = seed & MASK

    def next_u64(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def between(self, lo, hi):
        """Uniform in [lo, hi]; draws below 2^64 mod range are rejected."""
        if hi <= lo:
            return lo
        size = hi - lo + 1
        threshold = ((1 << 64) - size) % size
        draw = self.next_u64()
        while draw < threshold:
            draw = self.next_u64()
        return lo + draw % size

    def unit(self):
        return (self.next_u64() >> 11) * 2.0**-53


def fires(probability, rng):
    if probability == 0:
        return False
    if probability >= 100:
        return True
    return rng.between(0, 99) < probability


def patterns(url_filter):
    pieces = url_filter.replace(",", "\n").split("\n")
    out = []
    for piece in pieces:
        piece = piece.strip()
        if piece:
            out.append("".join(c.lower() if "A" <= c <= "Z" else c for c in piece))
    return out


def ascii_lower(text):
    return "".join(c.lower() if "A" <= c <= "Z" else c for c in text)


def matches(pattern, url):
    if "*" not in pattern:
        return pattern in url
    pieces = pattern.split("*")
    cursor = 0
    for i, piece in enumerate(pieces):
        if not piece:
            continue
        at = url.find(piece, cursor)
        if at < 0 or (i == 0 and at != 0):
            return False
        cursor = at + len(piece)
    return not pieces[-1] or url.endswith(pieces[-1])


def url_passes(url_filter, url):
    found = patterns(url_filter)
    return not found or any(matches(p, ascii_lower(url)) for p in found)


def half_away(x):
    """Rounds to the nearest whole number, halves away from zero (C's round)."""
    whole = math.floor(abs(x))
    if abs(x) - whole >= 0.5:
        whole += 1
    return whole if x >= 0 else -whole


def delay(latency, rng):
    lo, hi = sorted((latency["min_ms"], latency["max_ms"]))
    kind = latency["distribution"]
    if kind == "fixed":
        return latency["min_ms"]
    if lo == hi:
        return lo
    if kind == "uniform":
        return rng.between(lo, hi)
    eps = 2.220446049250313e-16
    u1 = eps + (1.0 - eps) * rng.unit()
    if u1 >= 1.0:
        u1 = math.nextafter(1.0, 0.0)
    u2 = rng.unit()
    z = math.sqrt(-2.0 * math.log(u1)) * math.cos(2.0 * math.pi * u2)
    v = half_away(z * (hi - lo) / 6.0 + (lo + hi) * 0.5)
    return int(min(max(v, lo), hi))


def roll(policy, target, url, rng):
    if not policy["enabled"] or not policy["targets"][target]:
        return None
    if policy["url_filter"] and not url_passes(policy["url_filter"], url):
        return None
    plan = {"latency_ms": None, "error_status": None, "drop": None, "hang_ms": 0, "corrupt": None}
    if fires(policy["drop"]["probability"], rng):
        plan["drop"] = policy["drop"]["mode"]
        plan["hang_ms"] = min(policy["drop"]["hang_ms"], 300000)
        return plan
    if fires(policy["error"]["probability"], rng):
        statuses = policy["error"]["statuses"]
        plan["error_status"] = statuses[rng.between(0, len(statuses) - 1)] if statuses else 500
    if fires(policy["latency"]["probability"], rng):
        plan["latency_ms"] = min(delay(policy["latency"], rng), 120000)
    if plan["error_status"] is None and fires(policy["corrupt"]["probability"], rng):
        plan["corrupt"] = policy["corrupt"]["mode"]
    if plan["latency_ms"] is None and plan["error_status"] is None and plan["corrupt"] is None:
        return None
    return plan


def main():
    case = json.load(sys.stdin)
    rng = SplitMix64(case["seed"])
    for _ in range(case["rolls"]):
        print(json.dumps(roll(case["policy"], case["target"], case["url"], rng), separators=(",", ":")))


if __name__ == "__main__":
    main()
