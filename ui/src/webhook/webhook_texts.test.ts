import { describe, expect, it } from "vitest";
import { countPhrase, filterHits, hitDisplayPath, hitLabel, inboxSampleCurl, relativeTime, senderBadge, slugFromName, slugProblem } from "./webhook_texts";
import { hit } from "./webhook_fixtures.test_support";

describe("slugs", () => {
  it("come from a name: lower case, runs of other characters a dash, at most 48", () => {
    const cases: [string, string][] = [
      ["Stripe Dev #2", "stripe-dev-2"],
      ["  --GitHub__push--  ", "github__push"],
      ["a".repeat(60), "a".repeat(48)],
      [`${"a".repeat(47)} tail`, "a".repeat(47)],
      ["Ünïcode", "n-code"],
      ["", ""],
    ];
    for (const [name, slug] of cases) expect(slugFromName(name), name).toBe(slug);
  });
  it("are checked for length, characters and an inbox that already has them", () => {
    const inboxes = [{ id: "default", name: "Default Inbox" }];
    const letters = "Use lowercase letters, digits and dashes, starting and ending with a letter or digit.";
    const cases: [string, string | null][] = [
      ["", null],
      ["stripe-dev-2", null],
      ["a", null],
      ["-abc", letters],
      ["abc-", letters],
      ["Abc", letters],
      ["a b", letters],
      ["a".repeat(49), "At most 48 characters."],
      ["default", 'Already used by "Default Inbox".'],
    ];
    for (const [slug, problem] of cases) expect(slugProblem(slug, inboxes), slug).toBe(problem);
  });
});

describe("counts and times", () => {
  it("phrase counts with the locale's grouping", () => {
    expect([0, 1, 2, 1204].map((n) => countPhrase(n, "request"))).toEqual(["0 requests", "1 request", "2 requests", "1,204 requests"]);
  });
  it("say how long ago, rounded down", () => {
    const now = Date.parse("2026-12-28T12:00:00.000Z");
    const ago = (s: number) => new Date(now - s * 1000).toISOString();
    const cases: [string, string][] = [
      [ago(4), "just now"],
      [ago(5), "5 s ago"],
      [ago(59), "59 s ago"],
      [ago(3599), "59 min ago"],
      [ago(3600), "1 h ago"],
      [ago(86399), "23 h ago"],
      [new Date(now + 10_000).toISOString(), "just now"],
      ["yesterday-ish", "yesterday-ish"],
    ];
    for (const [time, text] of cases) expect(relativeTime(time, now), time).toBe(text);
    expect(relativeTime(ago(86400), now)).toBe(new Date(now - 86400_000).toLocaleDateString());
  });
});

describe("hits", () => {
  it("are labelled by event, sub-path, sender, else request, and shown with their path", () => {
    const cases: [Parameters<typeof hit>[1], string, string][] = [
      [{ event: "invoice.paid", path: "/events", query: "x=1" }, "invoice.paid", "/wh/orders/events?x=1"],
      [{ path: "/x404" }, "/x404", "/wh/orders/x404"],
      [{ source: "Stripe" }, "Stripe", "/wh/orders"],
      [{ query: "a=b" }, "request", "/wh/orders?a=b"],
    ];
    for (const [fields, label, path] of cases) {
      expect(hitLabel(hit("h", fields))).toBe(label);
      expect(hitDisplayPath(hit("h", fields))).toBe(path);
    }
  });
  it("carry their sender's badge unless the label already names the sender", () => {
    const cases: [Parameters<typeof hit>[1], string | null][] = [
      [{ event: "invoice.paid", source: "Stripe" }, "Stripe"],
      [{ path: "/push", source: "GitHub" }, "GitHub"],
      [{ source: "curl/8.5.0", query: "a=b" }, null],
      [{ event: "ping", source: null }, null],
    ];
    for (const [fields, badge] of cases) expect(senderBadge(hit("h", fields))).toBe(badge);
  });
  it("filter on method, event, path, sender, content type and answered status", () => {
    const hits = [
      hit("a", { response_status: 404 }),
      hit("b", { path: "/x404" }),
      hit("c", { method: "PUT", event: "Invoice.Paid" }),
      hit("d", { source: "GitHub", content_type: "application/x-www-form-urlencoded" }),
    ];
    const cases: [string, string[]][] = [
      ["", ["a", "b", "c", "d"]],
      [" 404 ", ["a", "b"]],
      ["invoice", ["c"]],
      ["put", ["c"]],
      ["github", ["d"]],
      ["urlencoded", ["d"]],
      ["zzz", []],
    ];
    for (const [text, ids] of cases) expect(filterHits(hits, text).map((h) => h.id), text).toEqual(ids);
  });
  it("the inbox's sample is four lines a shell runs", () => {
    expect(inboxSampleCurl("http://127.0.0.1:1/wh/a").split("\n")).toEqual([
      "curl -X POST http://127.0.0.1:1/wh/a \\",
      '  -H "Content-Type: application/json" \\',
      '  -H "X-Stripe-Signature: t=123,v1=abc" \\',
      `  -d '{"event": "invoice.paid", "amount": 4900}'`,
    ]);
  });
});
