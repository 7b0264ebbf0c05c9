import { describe, expect, it } from "vitest";
import type { KeyValueRow } from "../gen/commands";
import { hitAsCurl, parseDelay, parseStatus, responseChanged, responseFromFields, responseLanguage, statusWithReason } from "./hit_texts";
import { hit, hitDetail } from "./webhook_fixtures.test_support";
import { storedReplayTarget, storeReplayTarget, DEFAULT_REPLAY_TARGET, REPLAY_TARGET_KEY } from "./replay_target";

const row = (key: string, value: string, enabled = true): KeyValueRow => ({ id: key, key, value, description: "", enabled });

describe("a hit as curl", () => {
  const skipped = ["Host", "Content-Length", "connection", "Accept-Encoding", "Transfer-Encoding"].map((k) => row(k, "x"));
  const detail = (fields: Parameters<typeof hit>[1], text: string, extra: Parameters<typeof hitDetail>[1] = {}) =>
    hitDetail(hit("h", fields), { url: "http://127.0.0.1:1/wh/orders/it's", headers: [...skipped, row("X-Sig", "it's")], body_text: text, ...extra });

  it("quotes each word, skips the client's own headers, compacts a whole JSON body token by token", () => {
    const d = detail({ body_size: 40 }, '{\n  "n": 12345678901234567890,\n  "n": 1\n}');
    expect(hitAsCurl(d)).toBe(
      ["curl -X POST 'http://127.0.0.1:1/wh/orders/it'\\''s'", "  -H 'X-Sig: it'\\''s'", `  --data-raw '{"n":12345678901234567890,"n":1}'`].join(" \\\n"),
    );
    expect(hitAsCurl(d, true)).toBe(`curl -X POST 'http://127.0.0.1:1/wh/orders/it'\\''s' -H 'X-Sig: it'\\''s' --data-raw '{"n":12345678901234567890,"n":1}'`);
  });

  it("sends a cut, broken or non-JSON body as stored, and no data for multipart, binary or empty bodies", () => {
    const asStored: [Parameters<typeof hit>[1], Parameters<typeof hitDetail>[1]][] = [
      [{ body_size: 9000 }, { body_text_truncated: true }],
      [{ body_size: 20 }, { json_error: "expected ," }],
      [{ body_size: 20, body_kind: "text" }, {}],
    ];
    for (const [fields, extra] of asStored) expect(hitAsCurl(detail(fields, '{ "a" : 1 ', extra))).toContain(`--data-raw '{ "a" : 1 '`);
    const none: [Parameters<typeof hit>[1], Parameters<typeof hitDetail>[1]][] = [
      [{ body_size: 20, body_kind: "multipart" }, {}],
      [{ body_size: 20, body_kind: "binary" }, { body_is_binary: true }],
      [{ body_size: 0, body_kind: "empty" }, {}],
    ];
    for (const [fields, extra] of none) expect(hitAsCurl(detail(fields, "00 01", extra))).not.toContain("--data-raw");
  });
});

describe("status and delay fields", () => {
  it("read a status from 100 to 999 and a delay from 0 to 60000", () => {
    expect(["99", "100", "999", "1000", "2.5", "", "abc"].map(parseStatus)).toEqual([null, 100, 999, null, null, null, null]);
    expect(["", "0", "60000", "60001", "-1", "12.5", "x"].map(parseDelay)).toEqual([0, 0, 60000, null, null, 12.5, null]);
  });
  it("name the reason phrase, or the bare status", () => {
    expect([100, 202, 307, 308, 413, 299].map(statusWithReason)).toEqual([
      "100 Continue",
      "202 Accepted",
      "307 Temporary Redirect",
      "308 Permanent Redirect",
      "413 Content Too Large",
      "299",
    ]);
  });
});

describe("the response editor", () => {
  const stored = { status: 200, delay_ms: 0, cors: false, headers: [row("Content-Type", "application/json")], body: "{}" };
  const fields = { status: "200", delay: "0", headers: [row("Content-Type", "application/json")], body: "{}" };
  it("counts status, delay, body and keyed header rows as changes", () => {
    const cases: [Partial<typeof fields>, boolean][] = [
      [{}, false],
      [{ status: " 200" }, false],
      [{ delay: "" }, false],
      [{ headers: [row("Content-Type", "application/json"), row("", "stray")] }, false],
      [{ status: "202" }, true],
      [{ delay: "50" }, true],
      [{ body: "{ }" }, true],
      [{ headers: [row("Content-Type", "application/json", false)] }, true],
      [{ headers: [row("Content-Type", "text/plain")] }, true],
      [{ headers: [] }, true],
    ];
    for (const [change, changed] of cases) expect(responseChanged({ ...fields, ...change }, stored), JSON.stringify(change)).toBe(changed);
  });
  it("saves only keyed rows, a rounded delay and the stored CORS choice", () => {
    const saved = responseFromFields({ status: "202", delay: "12.6", headers: [row("X-Test", "1"), row(" ", "x")], body: "{{request.method}}" }, stored);
    expect(saved).toEqual({ status: 202, delay_ms: 13, cors: false, headers: [row("X-Test", "1")], body: "{{request.method}}" });
    expect(responseFromFields({ ...fields, headers: [] }, stored).headers).toEqual([]);
  });
  it("picks the body's language from the first enabled Content-Type", () => {
    const cases: [KeyValueRow[], string][] = [
      [[row("content-type", "application/json")], "json"],
      [[row("Content-Type", "application/json", false), row("Content-Type", "text/html")], "html"],
      [[row("Content-Type", "application/xml")], "xml"],
      [[], "text"],
    ];
    for (const [headers, language] of cases) expect(responseLanguage(headers)).toBe(language);
  });
});

describe("the replay target", () => {
  it("comes back from storage and falls back silently when storage fails", () => {
    const kept = new Map<string, string>();
    const storage = { getItem: (k: string) => kept.get(k) ?? null, setItem: (k: string, v: string) => void kept.set(k, v) };
    expect(storedReplayTarget(storage)).toBe(DEFAULT_REPLAY_TARGET);
    storeReplayTarget("http://127.0.0.1:9/hook", storage);
    expect(kept.get(REPLAY_TARGET_KEY)).toBe("http://127.0.0.1:9/hook");
    expect(storedReplayTarget(storage)).toBe("http://127.0.0.1:9/hook");
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("denied");
      },
    };
    expect(storedReplayTarget(broken)).toBe(DEFAULT_REPLAY_TARGET);
    expect(() => storeReplayTarget("x", broken)).not.toThrow();
  });
});
