// The editor's HTML scanner on a real page nobody here wrote (shared/corpus): its sites are
// the engine's, whose strips the engine's corpus test checks range by range. Skipped when
// the corpus folder is absent.

import { describe, expect, it } from "vitest";
import goldenText from "../../../../tests/fixtures/body_toggles/har_html_sites.json?raw";
import { findSites } from "./sites";

const corpus = import.meta.glob<string>("../../../../../shared/corpus/har/har-to-openapi__html.har", {
  query: "?raw",
  import: "default",
  eager: true,
});
const harText = Object.values(corpus)[0];

describe("HTML sites of a real page", () => {
  it.skipIf(harText === undefined)("equal the engine's paths and byte ranges", () => {
    const entries: { response: { content: { mimeType?: string; text?: string } } }[] = JSON.parse(harText!).log.entries;
    const html = entries.map((e) => e.response.content).find((c) => c.mimeType?.includes("html"))?.text ?? "";
    const encoder = new TextEncoder();
    const bytes = (offset: number) => encoder.encode(html.slice(0, offset)).length;
    const sites = findSites(html, "html").map((s) => [s.path, bytes(s.from), bytes(s.to)]);
    expect(sites.length).toBeGreaterThan(20);
    expect(sites).toEqual(JSON.parse(goldenText));
  });
});
