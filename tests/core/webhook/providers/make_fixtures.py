#!/usr/bin/env python3
"""Provider-shaped webhook requests, signed as each provider documents its scheme.

Each request has the headers in the order the provider sends them, its body, the secret
it was signed with and the URL it was sent to. Everything is fixed (secrets, times, ids),
so that the output is the same on every run: the committed providers.json is this
script's output, and the tests regenerate it and compare.

    python3 make_fixtures.py            # writes providers.json beside this script
    python3 make_fixtures.py --stdout   # prints it
"""

import base64
import hashlib
import hmac
import json
import sys
from pathlib import Path

URL = "http://127.0.0.1:45125/wh/providers"
TS = 1767225600  # 2026-01-01T00:00:00Z


def hex_sha256(key: bytes, message: bytes) -> str:
    return hmac.new(key, message, hashlib.sha256).hexdigest()


def b64_sha256(key: bytes, message: bytes) -> str:
    return base64.b64encode(hmac.new(key, message, hashlib.sha256).digest()).decode()


def compact(value) -> str:
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def request(provider, headers, body, secret, url=URL, method="POST"):
    return {"provider": provider, "method": method, "url": url, "headers": headers, "body": body, "secret": secret}


def stripe():
    secret = "whsec_stripe_fixture"
    body = compact({"id": "evt_1Fixture", "object": "event", "type": "invoice.paid",
                    "data": {"object": {"id": "in_1Fixture", "object": "invoice", "amount_paid": 2000}}})
    signature = hex_sha256(secret.encode(), f"{TS}.{body}".encode())
    return request("Stripe", [
        ["Content-Type", "application/json; charset=utf-8"],
        ["User-Agent", "Stripe/1.0 (+https://stripe.com/docs/webhooks)"],
        ["Stripe-Signature", f"t={TS},v1={signature}"],
    ], body, secret)


def github():
    secret = "github-fixture-secret"
    body = compact({"action": "opened", "number": 7, "pull_request": {"id": 1, "title": "Fixture"}})
    return request("GitHub", [
        ["User-Agent", "GitHub-Hookshot/044aadd"],
        ["Content-Type", "application/json"],
        ["X-GitHub-Delivery", "72d3162e-cc78-11e3-81ab-4c9367dc0958"],
        ["X-GitHub-Event", "pull_request"],
        ["X-GitHub-Hook-ID", "292430182"],
        ["X-Hub-Signature-256", "sha256=" + hex_sha256(secret.encode(), body.encode())],
    ], body, secret)


def shopify():
    secret = "shopify-fixture-secret"
    body = compact({"id": 820982911946154508, "email": "jon@example.com", "total_price": "10.00"})
    return request("Shopify", [
        ["X-Shopify-Topic", "orders/create"],
        ["X-Shopify-Hmac-Sha256", b64_sha256(secret.encode(), body.encode())],
        ["X-Shopify-Shop-Domain", "fixture.myshopify.com"],
        ["X-Shopify-Webhook-Id", "b54557e4-bdd9-4b37-8a5f-bf7d70bcd043"],
        ["Content-Type", "application/json"],
    ], body, secret)


def slack():
    secret = "slack-fixture-signing-secret"
    body = compact({"token": "fixture", "type": "event_callback", "event": {"type": "app_mention", "text": "hi"}})
    signature = "v0=" + hex_sha256(secret.encode(), f"v0:{TS}:{body}".encode())
    return request("Slack", [
        ["Content-Type", "application/json"],
        ["X-Slack-Request-Timestamp", str(TS)],
        ["X-Slack-Signature", signature],
        ["User-Agent", "Slackbot 1.0 (+https://api.slack.com/robots)"],
    ], body, secret)


def standard_webhooks(provider, prefix):
    secret = "whsec_" + base64.b64encode(b"standard-webhooks-fixture-key").decode()
    key = base64.b64decode(secret.removeprefix("whsec_"))
    msg_id = "msg_2Fixture"
    body = compact({"type": "user.created", "timestamp": "2026-01-01T00:00:00Z", "data": {"id": "user_1"}})
    signature = "v1," + base64.b64encode(
        hmac.new(key, f"{msg_id}.{TS}.{body}".encode(), hashlib.sha256).digest()).decode()
    return request(provider, [
        ["Content-Type", "application/json"],
        [f"{prefix}-id", msg_id],
        [f"{prefix}-timestamp", str(TS)],
        [f"{prefix}-signature", signature],
    ], body, secret)


def twilio():
    secret = "twilio-fixture-auth-token"
    fields = {"AccountSid": "AC0000000000000000000000000000000", "MessageSid": "SM0000000000000000000000000000000",
              "MessageStatus": "delivered", "To": "+15558675310"}
    body = "&".join(f"{k}={v.replace('+', '%2B')}" for k, v in fields.items())
    signed = URL + "".join(k + fields[k] for k in sorted(fields))
    signature = base64.b64encode(hmac.new(secret.encode(), signed.encode(), hashlib.sha1).digest()).decode()
    return request("Twilio", [
        ["Content-Type", "application/x-www-form-urlencoded"],
        ["X-Twilio-Signature", signature],
        ["User-Agent", "TwilioProxy/1.1"],
    ], body, secret)


def gitlab():
    secret = "gitlab-fixture-token"
    body = compact({"object_kind": "push", "ref": "refs/heads/main", "project": {"id": 15}})
    return request("GitLab", [
        ["Content-Type", "application/json"],
        ["User-Agent", "GitLab/16.8.0"],
        ["X-Gitlab-Event", "Push Hook"],
        ["X-Gitlab-Token", secret],
        ["X-Gitlab-Event-UUID", "9cdf5e5d-7e36-4b61-8d3e-5a2c4d1f0e9a"],
    ], body, secret)


def zoom():
    secret = "zoom-fixture-secret-token"
    body = compact({"event": "meeting.started", "event_ts": TS * 1000, "payload": {"object": {"id": "1"}}})
    return request("Zoom", [
        ["Content-Type", "application/json; charset=utf-8"],
        ["x-zm-request-timestamp", str(TS)],
        ["x-zm-signature", "v0=" + hex_sha256(secret.encode(), f"v0:{TS}:{body}".encode())],
        ["User-Agent", "Zoom Marketplace/1.0a"],
    ], body, secret)


def linear():
    secret = "linear-fixture-secret"
    body = compact({"action": "create", "type": "Issue", "data": {"id": "1", "title": "Fixture"},
                    "webhookTimestamp": TS * 1000})
    return request("Linear", [
        ["Content-Type", "application/json; charset=utf-8"],
        ["Linear-Delivery", "234d1a4e-b617-4388-90fe-adc3633d6b72"],
        ["Linear-Event", "Issue"],
        ["Linear-Signature", hex_sha256(secret.encode(), body.encode())],
        ["User-Agent", "Linear-Webhook"],
    ], body, secret)


def razorpay():
    secret = "razorpay-fixture-secret"
    body = compact({"entity": "event", "event": "payment.captured", "payload": {"payment": {"entity": {"id": "pay_1"}}}})
    return request("Razorpay", [
        ["Content-Type", "application/json"],
        ["X-Razorpay-Signature", hex_sha256(secret.encode(), body.encode())],
        ["X-Razorpay-Event-Id", "HbmKXDcbB3fFFx"],
    ], body, secret)


def square():
    secret = "square-fixture-signature-key"
    body = compact({"merchant_id": "M1", "type": "payment.created", "event_id": "e1", "data": {"type": "payment"}})
    return request("Square", [
        ["Content-Type", "application/json"],
        ["x-square-hmacsha256-signature", b64_sha256(secret.encode(), (URL + body).encode())],
        ["Square-Version", "2024-01-18"],
    ], body, secret)


def hubspot():
    secret = "hubspot-fixture-client-secret"
    body = compact([{"eventId": 1, "subscriptionType": "contact.creation", "objectId": 123}])
    ts_ms = str(TS * 1000)
    signature = b64_sha256(secret.encode(), ("POST" + URL + body + ts_ms).encode())
    return request("HubSpot", [
        ["Content-Type", "application/json"],
        ["X-HubSpot-Signature-v3", signature],
        ["X-HubSpot-Request-Timestamp", ts_ms],
        ["User-Agent", "HubSpot Connect 2.0 (http://dev.hubspot.com/)"],
    ], body, secret)


def bitbucket():
    secret = "bitbucket-fixture-secret"
    body = compact({"push": {"changes": []}, "repository": {"full_name": "team/repo"}})
    return request("Bitbucket", [
        ["X-Event-Key", "repo:push"],
        ["X-Hook-UUID", "cb0d2c5e-5f2a-4b6d-9d8c-1e6f0a2b3c4d"],
        ["X-Request-UUID", "d2e3f4a5-b6c7-4d8e-9f0a-1b2c3d4e5f60"],
        ["X-Hub-Signature", "sha256=" + hex_sha256(secret.encode(), body.encode())],
        ["User-Agent", "Bitbucket-Webhooks/2.0"],
        ["Content-Type", "application/json"],
    ], body, secret)


def mailgun():
    secret = "mailgun-fixture-signing-key"
    token = "a8ce0edb2dd8301dee6c2405235584e45aa91d1e9f979f3de0"
    body = compact({"signature": {"timestamp": str(TS), "token": token,
                                  "signature": hex_sha256(secret.encode(), f"{TS}{token}".encode())},
                    "event-data": {"event": "delivered", "id": "CPgfbmQMTCKtHW6uIWtuVe"}})
    return request("Mailgun", [
        ["User-Agent", "mailgun/treq-16.12.0"],
        ["Content-Type", "application/json"],
    ], body, secret)


def cloudevents():
    body = compact({"bucket": "fixtures", "name": "object.txt"})
    return request("CloudEvents", [
        ["ce-specversion", "1.0"],
        ["ce-type", "com.example.object.created"],
        ["ce-source", "/storage/fixtures"],
        ["ce-id", "A234-1234-1234"],
        ["ce-time", "2026-01-01T00:00:00Z"],
        ["Content-Type", "application/json"],
    ], body, "")


def paypal():
    body = compact({"id": "WH-2WR32451HC0233532-67976317FL4543714", "event_type": "PAYMENT.CAPTURE.COMPLETED",
                    "resource_type": "capture"})
    return request("PayPal", [
        ["Content-Type", "application/json"],
        ["PAYPAL-AUTH-ALGO", "SHA256withRSA"],
        ["PAYPAL-CERT-URL", "https://api.paypal.com/v1/notifications/certs/CERT-fixture"],
        ["PAYPAL-TRANSMISSION-ID", "69cd13f0-d67a-11e5-baa3-778b53f4ae55"],
        ["PAYPAL-TRANSMISSION-SIG", "fixture-signature-checked-against-paypal-certificate"],
        ["PAYPAL-TRANSMISSION-TIME", "2026-01-01T00:00:00Z"],
    ], body, "")


def aws_sns():
    body = compact({"Type": "Notification", "MessageId": "22b80b92-fdea-4c2c-8f9d-bdfb0c7bf324",
                    "TopicArn": "arn:aws:sns:us-west-2:123456789012:MyTopic", "Message": "Hello",
                    "SignatureVersion": "1", "Signature": "fixture"})
    return request("AWS SNS", [
        ["x-amz-sns-message-type", "Notification"],
        ["x-amz-sns-message-id", "22b80b92-fdea-4c2c-8f9d-bdfb0c7bf324"],
        ["x-amz-sns-topic-arn", "arn:aws:sns:us-west-2:123456789012:MyTopic"],
        ["Content-Type", "text/plain; charset=UTF-8"],
        ["User-Agent", "Amazon Simple Notification Service Agent"],
    ], body, "")


def fixtures():
    return [stripe(), github(), shopify(), slack(), standard_webhooks("Standard Webhooks", "webhook"),
            standard_webhooks("Svix", "svix"), twilio(), gitlab(), zoom(), linear(), razorpay(), square(), hubspot(),
            bitbucket(), mailgun(), cloudevents(), paypal(), aws_sns()]


def main():
    text = json.dumps(fixtures(), indent=2, ensure_ascii=False) + "\n"
    if "--stdout" in sys.argv[1:]:
        sys.stdout.write(text)
    else:
        (Path(__file__).parent / "providers.json").write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
