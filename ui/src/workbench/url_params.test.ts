import { describe, expect, it } from "vitest";
import type { KeyValueRow } from "../gen/commands";
import { paramsFromUrl, parseQuery, splitUrl, urlFromParams } from "./url_params";

const row = (key: string, value: string, enabled = true, id = `id-${key}`): KeyValueRow => ({
  id,
  key,
  value,
  description: "",
  enabled,
});

describe("URL and query parameters", () => {
  it("splits at the first # and then at the first ?", () => {
    expect(splitUrl("https://h/p?a=1#x?y")).toEqual({ base: "https://h/p", query: "a=1", hash: "#x?y" });
    expect(splitUrl("https://h/p#top")).toEqual({ base: "https://h/p", query: undefined, hash: "#top" });
    expect(splitUrl("https://h/p?")).toEqual({ base: "https://h/p", query: "", hash: "" });
    expect(splitUrl("https://h/p?a=?b")).toEqual({ base: "https://h/p", query: "a=?b", hash: "" });
  });

  it("parses pairs at the first = and keeps percent escapes", () => {
    const cases: [string | undefined, [string, string][]][] = [
      [undefined, []],
      ["", []],
      ["a=1&b", [["a", "1"], ["b", ""]]],
      ["x=1=2", [["x", "1=2"]]],
      ["q=%20a+b", [["q", "%20a+b"]]],
      ["a=1&&b=2", [["a", "1"], ["", ""], ["b", "2"]]],
    ];
    for (const [query, pairs] of cases) expect(parseQuery(query)).toEqual(pairs);
  });

  it("typing a URL fills the rows and keeps ids, descriptions and disabled rows", () => {
    const before = [{ ...row("old", "1"), description: "kept" }, row("off", "z", false)];
    const rows = paramsFromUrl("https://host/path?a=1&b#top", before);
    expect(rows.map((r) => [r.key, r.value, r.enabled])).toEqual([
      ["a", "1", true],
      ["b", "", true],
      ["off", "z", false],
    ]);
    expect(rows[0].id).toBe("id-old");
    expect(rows[0].description).toBe("kept");
    expect(rows[1].id).toMatch(/^p-[0-9a-z]+-\d+$/);
  });

  it("disabling a row rewrites the URL and keeps the hash", () => {
    const rows = [row("a", "1", false), row("b", "")];
    expect(urlFromParams("https://host/path?a=1&b#top", rows)).toBe("https://host/path?b#top");
  });

  it("writes bare keys only for keys without =, and drops the ? with no rows", () => {
    expect(urlFromParams("http://h/", [row("x=1", "")])).toBe("http://h/?x=1=");
    expect(urlFromParams("http://h/?a=1#f", [row("a", "1", false)])).toBe("http://h/#f");
    expect(urlFromParams("http://h/", [row("", "")])).toBe("http://h/");
    expect(urlFromParams("http://h/", [row("", "v")])).toBe("http://h/?=v");
  });

  it("round-trips the debug URL of the test server", () => {
    const url = "http://127.0.0.1:45123/__debug/fast-ok?status=201&a=1#x";
    const rows = paramsFromUrl(url, []);
    expect(rows.map((r) => [r.key, r.value])).toEqual([["status", "201"], ["a", "1"]]);
    expect(urlFromParams(url, rows)).toBe(url);
  });
});
