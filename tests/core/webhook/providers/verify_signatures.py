#!/usr/bin/env python3
"""Checks the body-bound signature of webhook requests as each provider documents it.

Reads a JSON array from the file named on the command line: objects with `provider`,
`headers` (a list of [name, value] as they arrived), `body_base64` (the body as it
arrived) and `secret`. Prints a JSON object: provider name -> true when the signature in
the headers matches the body, false otherwise.
"""

import base64
import hashlib
import hmac
import json
import sys


def header(headers, name):
    for key, value in headers:
        if key.lower() == name.lower():
            return value
    return None


def hmac_sha256(key: bytes, message: bytes) -> bytes:
    return hmac.new(key, message, hashlib.sha256).digest()


def stripe(headers, body, secret):
    pieces = dict(item.split("=", 1) for item in header(headers, "Stripe-Signature").split(","))
    expected = hmac_sha256(secret.encode(), pieces["t"].encode() + b"." + body).hex()
    return hmac.compare_digest(expected, pieces["v1"])


def github(headers, body, secret):
    expected = "sha256=" + hmac_sha256(secret.encode(), body).hex()
    return hmac.compare_digest(expected, header(headers, "X-Hub-Signature-256"))


def shopify(headers, body, secret):
    expected = base64.b64encode(hmac_sha256(secret.encode(), body)).decode()
    return hmac.compare_digest(expected, header(headers, "X-Shopify-Hmac-Sha256"))


def v0_timestamped(timestamp_header, signature_header):
    def check(headers, body, secret):
        stamp = header(headers, timestamp_header)
        expected = "v0=" + hmac_sha256(secret.encode(), b"v0:" + stamp.encode() + b":" + body).hex()
        return hmac.compare_digest(expected, header(headers, signature_header))
    return check


def standard_webhooks(prefix):
    def check(headers, body, secret):
        key = base64.b64decode(secret.removeprefix("whsec_"))
        signed = header(headers, prefix + "-id").encode() + b"." + header(headers, prefix + "-timestamp").encode() + b"." + body
        expected = base64.b64encode(hmac_sha256(key, signed)).decode()
        offered = [s.split(",", 1)[1] for s in header(headers, prefix + "-signature").split(" ") if s.startswith("v1,")]
        return any(hmac.compare_digest(expected, s) for s in offered)
    return check


def hex_body(signature_header):
    def check(headers, body, secret):
        return hmac.compare_digest(hmac_sha256(secret.encode(), body).hex(), header(headers, signature_header))
    return check


CHECKS = {
    "Stripe": stripe,
    "GitHub": github,
    "Shopify": shopify,
    "Slack": v0_timestamped("X-Slack-Request-Timestamp", "X-Slack-Signature"),
    "Standard Webhooks": standard_webhooks("webhook"),
    "Svix": standard_webhooks("svix"),
    "Zoom": v0_timestamped("x-zm-request-timestamp", "x-zm-signature"),
    "Linear": hex_body("Linear-Signature"),
    "Razorpay": hex_body("X-Razorpay-Signature"),
}


def main():
    with open(sys.argv[1], encoding="utf-8") as source:
        requests = json.load(source)
    verdicts = {}
    for item in requests:
        check = CHECKS[item["provider"]]
        body = base64.b64decode(item["body_base64"])
        try:
            verdicts[item["provider"]] = bool(check(item["headers"], body, item["secret"]))
        except (KeyError, AttributeError, TypeError, ValueError):
            verdicts[item["provider"]] = False
    json.dump(verdicts, sys.stdout)


if __name__ == "__main__":
    main()
