import { describe, expect, it } from "vitest";
import { NO_PROXY_FILTERS, type ProxyFilters } from "./proxy_store";
import { filterExchanges, isCredentialHeader, statusCell, timingBars, typeLabel, viewerHeight, viewerLanguage } from "./proxy_view";
import { body, exchange } from "./proxy_fixtures.test_support";

const rows = [
  exchange(1, { status: 404 }),
  exchange(2, { state: "pending", status: null, duration_ms: null }),
  exchange(3, { method: "CONNECT", state: "pending", status: null, host: "secure.example", url: "secure.example:443", response_content_type: "" }),
  exchange(4, { method: "CONNECT", state: "tunnel", status: 200, url: "other.example:443" }),
  exchange(5, { method: "POST", status: 201, url: "http://api.local/orders?q=1", response_content_type: "text/html" }),
  exchange(6, { state: "failed", status: null, error: "refused" }),
];

describe("traffic filters", () => {
  const ids = (filters: Partial<ProxyFilters>) => filterExchanges(rows, { ...NO_PROXY_FILTERS, ...filters }).map((r) => r.seq);
  it("narrow by method, status, type and URL", () => {
    const cases: [Partial<ProxyFilters>, number[]][] = [
      [{}, [1, 2, 3, 4, 5, 6]],
      [{ status: "4xx" }, [1]],
      [{ status: "2xx" }, [5]],
      [{ status: "pending" }, [2, 3]],
      [{ status: "failed" }, [6]],
      [{ method: "CONNECT" }, [3, 4]],
      [{ type: "tunnel" }, [3, 4]],
      [{ type: "html" }, [5]],
      [{ text: "  ORDERS " }, [5]],
      [{ method: "POST", status: "4xx" }, []],
    ];
    for (const [filters, seqs] of cases) expect(ids(filters), JSON.stringify(filters)).toEqual(seqs);
  });
});

describe("status cells and type labels", () => {
  it("say what state a row is in before its status", () => {
    const cases: [number, unknown][] = [
      [6, { kind: "pill", text: "Failed", colour: "rose" }],
      [3, { kind: "pill", text: "Open", colour: "neutral" }],
      [4, { kind: "pill", text: "Tunnel", colour: "neutral" }],
      [2, { kind: "waiting" }],
      [1, { kind: "pill", text: "404", colour: "yellow" }],
      [5, { kind: "pill", text: "201", colour: "lime" }],
    ];
    for (const [seq, cell] of cases) expect(statusCell(rows.find((r) => r.seq === seq)!), `row ${seq}`).toEqual(cell);
  });
  it("label the type column", () => {
    expect(rows.map(typeLabel)).toEqual(["JSON", "JSON", "Tunnel", "Tunnel", "HTML", "JSON"]);
    expect(typeLabel({ method: "GET", response_content_type: "", request_content_type: "" })).toBe("—");
  });
});

describe("body viewer", () => {
  it("grows 19 px a line between 72 and 420 px", () => {
    const cases: [string, number][] = [
      ["", 72],
      ["a\nb\nc", 72],
      ["x\n".repeat(9), 10 * 19 + 14],
      ["x\n".repeat(100), 420],
    ];
    for (const [text, px] of cases) expect(viewerHeight(text)).toBe(px);
  });
  it("picks its language from the body's kind, then the content type", () => {
    const cases: [Parameters<typeof viewerLanguage>[0], string, string][] = [
      [body({ kind: "json" }), "application/json", "json"],
      [body({ kind: "json", json_error: "bad" }), "application/json", "text"],
      [body({ kind: "xml" }), "", "xml"],
      [body({ kind: "text" }), "text/html", "html"],
      [body({ kind: "text" }), "application/javascript", "javascript"],
      [body({ kind: "text" }), "text/plain", "text"],
    ];
    for (const [b, type, language] of cases) expect(viewerLanguage(b, type)).toBe(language);
  });
});

describe("timing bars", () => {
  it("lay the four phases end to end over the total", () => {
    const { total, bars } = timingBars({ connect_ms: 10, tls_ms: 20, ttfb_ms: 100, total_ms: 150 }, 150);
    expect(total).toBe(150);
    expect(bars.map((b) => b.ms)).toEqual([10, 20, 70, 50]);
    const last = bars[3];
    expect(last.left + last.width).toBeCloseTo(100);
    expect(bars.map((b) => b.left)).toEqual([0, (10 / 150) * 100, (30 / 150) * 100, (100 / 150) * 100]);
  });
  it("draw a tiny phase 1 % wide and leave out a phase of 0 ms", () => {
    const { bars } = timingBars({ connect_ms: 2, tls_ms: 0, ttfb_ms: 1000, total_ms: 1000 }, null);
    expect(bars[0].width).toBe(1);
    expect(bars[1].width).toBe(0);
    expect(bars[3].width).toBe(0);
  });
  it("fall back to the row's duration and never divide by 0", () => {
    expect(timingBars({ connect_ms: null, tls_ms: null, ttfb_ms: null, total_ms: null }, 40).total).toBe(40);
    expect(timingBars({ connect_ms: null, tls_ms: null, ttfb_ms: null, total_ms: null }, null).total).toBe(1);
  });
});

describe("credential headers", () => {
  it("are Authorization, Cookie and Proxy-Authorization in any letter case", () => {
    const cases: [string, boolean][] = [
      ["Authorization", true],
      ["authorization", true],
      ["COOKIE", true],
      ["Proxy-Authorization", true],
      ["Set-Cookie", false],
      ["X-Authorization-Hint", false],
      ["Accept", false],
      ["", false],
    ];
    for (const [name, masked] of cases) expect(isCredentialHeader(name), name).toBe(masked);
  });
});
