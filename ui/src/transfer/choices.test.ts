import { describe, expect, it } from "vitest";
import type { CollectionSummary, ImportPreview } from "../gen/commands";
import { addPaths, importOptions, lastSegment, pickedPaths, showsVariablesOption, toggled } from "./file_choices";
import { allOrNoneLabel, applyAllOrNone, initialExportChoices, ticked } from "./export_choices";

describe("import file choices", () => {
  it("appends chosen paths once, and takes a cancelled picker as nothing", () => {
    expect(addPaths(["/a.json"], pickedPaths(["/b.har", "/a.json", "/b.har"]))).toEqual(["/a.json", "/b.har"]);
    expect(addPaths(["/a.json"], pickedPaths(null))).toEqual(["/a.json"]);
    expect(pickedPaths("/folder")).toEqual(["/folder"]);
    expect([lastSegment("/x/y/api.yaml"), lastSegment("C:\\x\\bruno\\"), lastSegment("plain")]).toEqual(["api.yaml", "bruno", "plain"]);
  });

  it("offers collection variables as an environment only for a ticked collection that has some", () => {
    const preview = {
      sources: [],
      collections: [
        { name: "A", folders: 0, requests: 1, variables: 0, has_auth: false },
        { name: "B", folders: 0, requests: 1, variables: 2, has_auth: false },
      ],
      environments: [],
      warnings: [],
    } as ImportPreview;
    expect(showsVariablesOption(preview, [0, 1])).toBe(true);
    expect(showsVariablesOption(preview, toggled([0, 1], 1, false))).toBe(false);
  });

  it("calls the import with the ticked indexes in the order they were ticked", () => {
    const selection = toggled(toggled([0, 1, 2], 0, false), 0, true);
    expect(importOptions(["/a"], selection, [0], "toml", false)).toEqual({
      paths: ["/a"],
      collections: [1, 2, 0],
      environments: [0],
      format: "toml",
      variables_as_environment: false,
    });
  });
});

describe("export choices", () => {
  const collections = [{ id: "c1" }, { id: "c2" }] as CollectionSummary[];

  it("starts with Postman, placeholders, no environment and the given collection or all", () => {
    expect(initialExportChoices(collections, null)).toEqual({ format: "postman", collectionIds: ["c1", "c2"], environmentIds: [], secrets: "placeholder" });
    expect(initialExportChoices(collections, "c2").collectionIds).toEqual(["c2"]);
  });

  it("offers All or None by what is ticked, and keeps the list order", () => {
    expect(allOrNoneLabel(["c1"], ["c1"])).toBeNull();
    expect(allOrNoneLabel(["c1", "c2"], ["c1", "c2"])).toBe("None");
    expect(allOrNoneLabel(["c2"], ["c1", "c2"])).toBe("All");
    expect(applyAllOrNone(["c2"], ["c1", "c2"])).toEqual(["c1", "c2"]);
    expect(applyAllOrNone(["c1", "c2"], ["c1", "c2"])).toEqual([]);
    expect(ticked(["c2"], "c1", true, ["c1", "c2"])).toEqual(["c1", "c2"]);
  });
});
