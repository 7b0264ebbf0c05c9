import { describe, expect, it } from "vitest";
import type { KeyValueRow } from "../gen/commands";
import { paramsAgreeingWithUrl, paramsFromUrl, parseQuery, splitUrl, urlFromParams } from "./url_params";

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

describe("rows of a request read from its file", () => {
  // Each row as [id, key, value, enabled, description]; "new" stands for a made id.
  type Shown = [string, string, string, boolean, string];
  const cases: { name: string; url: string; rows: KeyValueRow[]; want: Shown[] }[] = [
    {
      name: "rows that say what the URL says stay as they are, an enabled blank row too",
      url: "https://h/p?a=1&b#top",
      rows: [row("a", "1"), row("b", ""), row("", ""), row("off", "z", false)],
      want: [["id-a", "a", "1", true, ""], ["id-b", "b", "", true, ""], ["id-", "", "", true, ""], ["id-off", "off", "z", false, ""]],
    },
    {
      name: "a URL edited alone gives its values to the rows, which keep their ids and descriptions",
      url: "https://h/p?a=2&b=3",
      rows: [{ ...row("a", "1"), description: "first" }, row("b", "")],
      want: [["id-a", "a", "2", true, "first"], ["id-b", "b", "3", true, ""]],
    },
    {
      name: "a pair the rows lack is added, a row the URL lacks goes, disabled rows stay after them",
      url: "https://h/p?a=1&c=9",
      rows: [row("a", "1"), row("off", "z", false), row("b", "2")],
      want: [["id-a", "a", "1", true, ""], ["id-b", "c", "9", true, ""], ["id-off", "off", "z", false, ""]],
    },
    {
      name: "a third pair gets a row of its own",
      url: "https://h/p?a=1&b=2&c=3",
      rows: [row("a", "1"), row("b", "2")],
      want: [["id-a", "a", "1", true, ""], ["id-b", "b", "2", true, ""], ["new", "c", "3", true, ""]],
    },
    {
      name: "a URL without a query leaves only the disabled rows",
      url: "https://h/p",
      rows: [row("a", "1"), row("off", "z", false)],
      want: [["id-off", "off", "z", false, ""]],
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const rows = paramsAgreeingWithUrl(c.url, c.rows);
      const shown = rows.map((r): Shown => [r.id?.startsWith("id-") ? r.id : "new", r.key, r.value, r.enabled ?? true, r.description ?? ""]);
      expect(shown).toEqual(c.want);
      expect(urlFromParams(c.url, rows)).toBe(c.url);
    });
  }
});
