// The editor's site scanners over the table of cases the engine's tests read: the same
// texts give the same paths (and, where the table has them, the same byte ranges).

import { describe, expect, it } from "vitest";
import { findSites, untickedSummary, type ToggleLanguageName } from "./sites";

interface Case {
  name: string;
  language: ToggleLanguageName;
  text: string;
  sites: string[] | null;
  ui_sites?: string[];
  ranges?: [string, number, number][];
}

import casesText from "../../../../tests/fixtures/body_toggles/cases.json?raw";

const table: { cases: Case[] } = JSON.parse(casesText);

const encoder = new TextEncoder();
const bytes = (text: string, offset: number) => encoder.encode(text.slice(0, offset)).length;

describe("site scanners over the shared table", () => {
  for (const c of table.cases) {
    it(c.name, () => {
      const sites = findSites(c.text, c.language);
      const expected = c.sites ?? c.ui_sites;
      expect(expected, "the table gives the sites of every text").toBeDefined();
      expect(sites.map((s) => s.path)).toEqual(expected);
      if (c.ranges) {
        expect(sites.map((s) => [s.path, bytes(c.text, s.from), bytes(c.text, s.to)])).toEqual(c.ranges);
      }
      for (const site of sites) {
        expect(site.from).toBeLessThanOrEqual(site.to);
        expect(site.to).toBeLessThanOrEqual(c.text.length);
      }
    });
  }
});

describe("sites while typing", () => {
  it("keeps the sites of a half-typed text, the last one running to the end", () => {
    const text = '{"a": 1, "b": ';
    expect(findSites(text, "json")).toEqual([
      { path: "/a", from: 1, to: 7 },
      { path: "/b", from: 9, to: text.length },
    ]);
  });

  it("never throws on any prefix of the table's texts", () => {
    for (const c of table.cases) {
      for (let cut = 0; cut <= c.text.length; cut++) findSites(c.text.slice(0, cut), c.language);
    }
  });

  it("survives deep nesting", () => {
    expect(findSites("[".repeat(200_000), "json").length).toBeGreaterThan(0);
    expect(findSites("<a>".repeat(50_000), "xml").length).toBe(49_999);
  });

  it("counts unticked members in words", () => {
    expect(untickedSummary(2, "json")).toBe("2 unticked keys are kept here but not sent.");
    expect(untickedSummary(1, "yaml")).toBe("1 unticked key is kept here but not sent.");
    expect(untickedSummary(1, "xml")).toBe("1 unticked element is kept here but not sent.");
    expect(untickedSummary(3, "html")).toBe("3 unticked elements are kept here but not sent.");
  });
});
