import { describe, expect, it } from "vitest";
import { countPhrase } from "./count_phrase";
import { reasonPhrase, statusWithReason } from "./http_reasons";

describe("count phrases and reason phrases", () => {
  it("adds s unless the count is 1, with the locale's digit grouping", () => {
    const cases: [number, string, string, string][] = [
      [0, "route", "en-US", "0 routes"],
      [1, "route", "en-US", "1 route"],
      [3, "route", "en-US", "3 routes"],
      [1204, "call", "en-US", "1,204 calls"],
      [1204, "call", "de-DE", "1.204 calls"],
    ];
    for (const [n, word, locale, text] of cases) expect(countPhrase(n, word, locale)).toBe(text);
  });
  it("knows the offered codes and leaves others alone", () => {
    expect([201, 422, 504].map(reasonPhrase)).toEqual(["Created", "Unprocessable Entity", "Gateway Timeout"]);
    expect(reasonPhrase(299)).toBe("");
    expect([404, 299].map(statusWithReason)).toEqual(["404 Not Found", "299"]);
  });
});
