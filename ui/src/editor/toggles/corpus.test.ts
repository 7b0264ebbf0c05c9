// The editor's HTML scanner on a real page nobody here wrote (shared/corpus): its sites are
// the engine's, whose strips the engine's corpus test checks range by range.

import { existsSync, readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { findSites } from "./sites";

const har = new URL("../../../../../shared/corpus/har/har-to-openapi__html.har", import.meta.url);
const golden = new URL("../../../../tests/fixtures/body_toggles/har_html_sites.json", import.meta.url);

describe("HTML sites of a real page", () => {
  it.skipIf(!existsSync(har))("equal the engine's paths and byte ranges", () => {
    const entries: { response: { content: { mimeType?: string; text?: string } } }[] = JSON.parse(
      readFileSync(har, "utf8"),
    ).log.entries;
    const html = entries.map((e) => e.response.content).find((c) => c.mimeType?.includes("html"))?.text ?? "";
    const encoder = new TextEncoder();
    const bytes = (offset: number) => encoder.encode(html.slice(0, offset)).length;
    const sites = findSites(html, "html").map((s) => [s.path, bytes(s.from), bytes(s.to)]);
    expect(sites.length).toBeGreaterThan(20);
    expect(sites).toEqual(JSON.parse(readFileSync(golden, "utf8")));
  });
});
