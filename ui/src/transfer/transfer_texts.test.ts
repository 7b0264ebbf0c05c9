import { describe, expect, it } from "vitest";
import {
  collectionDetail,
  countText,
  environmentDetail,
  exportButtonLabel,
  exportCompleteMessage,
  importButtonLabel,
  importCompleteMessage,
  notesMessage,
  plainSecretsWarning,
  planHeading,
  planNames,
} from "./transfer_texts";

const result = (collections: number, requests: number, environments: number) => ({
  collection_ids: Array.from({ length: collections }, (_, i) => `c${i}`),
  collection_names: [],
  environment_names: Array.from({ length: environments }, (_, i) => `e${i}`),
  requests,
  warnings: [],
});

describe("transfer texts", () => {
  it("counts in locale format with a plural s", () => {
    const cases: [number, Parameters<typeof countText>[1], string][] = [
      [0, "request", "0 requests"],
      [1, "request", "1 request"],
      [2, "folder", "2 folders"],
      [1234, "variable", "1,234 variables"],
    ];
    for (const [n, word, text] of cases) expect(countText(n, word, "en-US")).toBe(text);
  });

  it("describes previewed collections and environments", () => {
    expect(collectionDetail({ name: "A", folders: 0, requests: 1, variables: 0, has_auth: false })).toBe("1 request");
    expect(collectionDetail({ name: "A", folders: 2, requests: 14, variables: 1, has_auth: true })).toBe(
      "14 requests · 2 folders · 1 variable · collection auth",
    );
    expect(environmentDetail({ name: "E", variables: 3, secrets: 0 })).toBe("3 variables");
    expect(environmentDetail({ name: "E", variables: 3, secrets: 1 })).toBe("3 variables · 1 secret (saved to your OS keychain)");
  });

  it("reports what an import created", () => {
    expect(importCompleteMessage(result(2, 14, 1))).toBe("Imported 2 collections (14 requests) and 1 environment.");
    expect(importCompleteMessage(result(1, 1, 0))).toBe("Imported 1 collection (1 request).");
    expect(importCompleteMessage(result(0, 0, 3))).toBe("Imported 3 environments.");
    expect([importButtonLabel(false, 0), importButtonLabel(false, 3), importButtonLabel(true, 3)]).toEqual(["Import", "Import 3", "Importing…"]);
  });

  it("shows three notes and counts the rest", () => {
    expect(notesMessage(["a.", "b.", "c.", "d.", "e."])).toBe("a. b. c. (+2 more)");
    expect(notesMessage(["a.", "b.", "c."])).toBe("a. b. c.");
  });

  it("lists six planned files and counts the rest", () => {
    const eight = Array.from({ length: 8 }, (_, i) => `f${i}.json`);
    expect(planNames(eight)).toEqual({ shown: eight.slice(0, 6), more: "… and 2 more" });
    expect(planNames(eight.slice(0, 6)).more).toBeNull();
    expect([planHeading(true, 1), planHeading(false, 8)]).toEqual(["Creates one file:", "Creates 8 files in a folder you choose:"]);
    expect(plainSecretsWarning(2)).toBe("2 secret values will be written in plain text. Don't share or commit this export.");
    expect(plainSecretsWarning(1)).toBe("1 secret value will be written in plain text. Don't share or commit this export.");
    expect([exportButtonLabel(true, true), exportButtonLabel(false, true), exportButtonLabel(false, false)]).toEqual([
      "Exporting…",
      "Export…",
      "Export to folder…",
    ]);
  });

  it("reports what an export wrote", () => {
    const one = { files: ["/t/a.json"], collections: 1, environments: 0, requests: 1 };
    expect(exportCompleteMessage(one, true, "/t/a.json")).toBe("Saved 1 collection (1 request) to /t/a.json");
    const many = { files: ["a", "b", "c"], collections: 2, environments: 1, requests: 5 };
    expect(exportCompleteMessage(many, false, "/t")).toBe("Wrote 3 files (2 collections (5 requests) and 1 environment) to /t");
  });
});
