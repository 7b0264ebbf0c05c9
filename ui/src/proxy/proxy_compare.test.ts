import { beforeEach, describe, expect, it } from "vitest";
import { currentDiffRequest, closeDiff } from "../response/diff/diff_store";
import { clearComparePick, compareExchange, comparePick, exchangeCompareLabel } from "./proxy_compare";
import { exchange } from "./proxy_fixtures.test_support";

describe("comparing two captured exchanges", () => {
  beforeEach(() => {
    clearComparePick();
    closeDiff();
  });

  it("waits with the first pick, then opens the comparison with it on the left", () => {
    const first = exchange(3);
    compareExchange(first);
    compareExchange(first);
    expect(comparePick()?.id).toBe(first.id);
    expect(currentDiffRequest()).toBeNull();
    const second = exchange(5, { status: 404 });
    compareExchange(second);
    expect(comparePick()).toBeNull();
    expect(currentDiffRequest()).toEqual({
      kind: "sources",
      left: { kind: "proxy", exchange_id: first.id, label: exchangeCompareLabel(first) },
      right: { kind: "proxy", exchange_id: second.id, label: exchangeCompareLabel(second) },
    });
  });

  it("names a side by its number, method, host, path and status", () => {
    expect(exchangeCompareLabel({ seq: 3, method: "GET", host: "api.test", path: "/users?page=2", status: 200 })).toBe("#3 GET api.test/users?page=2 · 200");
    expect(exchangeCompareLabel({ seq: 4, method: "POST", host: "api.test", path: "/", status: null })).toBe("#4 POST api.test/ · no status");
  });
});
